#pragma once

#include "bigfloat.h"
#include "dstypes.h"
#include "viewport.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <optional>

// The recording script: tokens, the command table, typed arguments, parsing
// and writing of lines, and the .mbf file. Nothing here touches the view; the
// view runs the parsed commands.

// Numbered as the view dispatches on them.
enum TDSScriptCommand {
    scScreen,
    scMandelWidth,
    scMandelCenter,
    scMaxIter,
    scCenter,
    scZoomFactor,
    scZoom,
    scZoomIn,
    scZoomOut
};
inline constexpr int kScriptCommandCount = 9;

// Significant digits of the reals that StoreView and capture lines write.
inline constexpr int kStoreViewDigits = 18;
inline constexpr int kCaptureDigits = 15;

// Screen sizes that a recording may ask for: a hostile file must not make
// the view allocate gigabytes.
inline constexpr int kScriptMinScreenSide = 2;
inline constexpr int kScriptMaxScreenSide = 8192;

enum class TDSArgKind { Integer, Real };

struct TDSCommandInfo {
    const char* Keyword;
    int ArgCount;
    TDSArgKind Kinds[2];
    const char* Usage; // nullptr for the commands without arguments
};

// The nine commands in their numbering order.
const TDSCommandInfo* ScriptCommands();

// Tags of a typed argument; only integers and reals come from text lines.
enum TDSArgTag { atInteger = 0, atBoolean = 1, atCharacter = 2, atExtended = 3, atShortString = 4 };

struct TDSArgument {
    int Tag = atInteger;
    int32_t Integer = 0;
    bool Boolean = false;
    QChar Character;
    Extended Real = 0;
    // A real with every digit it was read or made with, in the general
    // format with "." (the script's separator replaces it when written);
    // empty when Real holds the number. Real is then its nearest value.
    QString Exact;
    // Every digit of a real read from a line, as TBigFloat::Parse reads them
    // ("." and "e"), whatever their number: a centre typed for a deep view
    // is read again with the bits that view needs. Empty for a number the
    // program made.
    QString Digits;
    QString String;

    TDSArgument() = default;
    TDSArgument(int32_t value) : Tag(atInteger), Integer(value) {}
    TDSArgument(Extended value) : Tag(atExtended), Real(value) {}
    TDSArgument(double value) : Tag(atExtended), Real(value) {}
    static TDSArgument FromBoolean(bool value);
    static TDSArgument FromCharacter(QChar value);
    static TDSArgument FromString(const QString& value);
    // A real of any precision and exponent, written with `digits`
    // significant digits.
    static TDSArgument FromBig(const TBigFloat& value, int digits);

    // Integer -> int, Boolean -> bool, character -> one-character string,
    // extended real -> double (so a real argument carries double
    // precision), short string -> string. Any other tag throws
    // EDSException("Error : Unknown parameter format").
    QVariant ToVariant() const;
};

// The argument read back through its variant. An integer reads as a real; a
// real reads as an integer only when it is a whole number in 32 bits; a
// string only when it follows the script's number syntax; a Boolean as
// neither. Throws EDSException when the value does not read as asked.
int32_t ArgAsInteger(const TDSArgument& arg);
Extended ArgAsReal(const TDSArgument& arg);
// A real argument with all its digits, rounded to `bits` (at least the
// bits its digits need). Throws as ArgAsReal does.
TBigFloat ArgAsBig(const TDSArgument& arg, long bits);

// A real argument as the view places it (viewport.h): its double, its
// digits, and whether a double holds them. Throws as ArgAsReal does.
TTypedNumber ArgAsTyped(const TDSArgument& arg);
// A real read from text as a recording's line reads it, with `separator`
// (or "." or ","); empty for a text that is not a real argument.
std::optional<TTypedNumber> ParseTypedNumber(const QString& token, QChar separator);

// Cuts the next token from `rest`: skips the separators " ", "(" and ")",
// returns the run of other characters that follows and removes both from
// `rest`. Returns "" when no token is left.
QString NextToken(QString& rest);

// The command whose keyword equals the whole token regardless of letter
// case, or -1.
int FindScriptCommand(const QString& keyword);

struct TDSParsedLine {
    int Command = -1; // -1: the line is not a command and does nothing
    QVector<TDSArgument> Args;
};

// Parses one script line and converts all its arguments (integers, or reals
// with the user's or the other decimal separator) before anything runs, and
// checks them as CheckScriptArguments does. Throws EDSException with the
// command's usage message when an argument is missing, does not convert or
// is out of range. Tokens after the arguments are ignored.
TDSParsedLine ParseScriptLine(const QString& line);

// The check a command makes before it runs: the number of arguments, that
// each reads back as its kind, a "Screen" of 2 to 8192 pixels per side, and a
// "ZoomFactor" and a "MandelWidth" above zero. Throws EDSException with the
// usage message, or with "Error : Unknown parameter format" for an argument
// of an unknown tag.
// Commands without arguments and numbers outside the table are not checked.
void CheckScriptArguments(int command, const QVector<TDSArgument>& args);

// The written form of a command: the keyword, then the arguments inside
// parentheses separated by one space ("Screen(640 480)", "ZoomIn").
// Integers are written in plain decimal, reals in the general format with
// `precision` digits and ScriptDecimalSeparator() (a real with Exact digits
// with those digits). Throws EDSException with
// the usage message when the arguments do not fit the command.
QString FormatScriptLine(int command, const QVector<TDSArgument>& args = {},
                         int precision = kCaptureDigits);

// The five lines that describe a view in a saved recording.
// Reals without Exact digits are written with kStoreViewDigits.
QStringList StoreViewLines(int width, int height, const TDSArgument& mandelWidth,
                           const TDSArgument& centerX, const TDSArgument& centerY, int maxIter,
                           TdsZoomDirection direction);

// The eight lines that start a capture: the view with capture precision,
// "ZoomFactor(1)", "Zoom" and the current zoom multiplier.
QStringList RecordingStartLines(int width, int height, const TDSArgument& mandelWidth,
                                const TDSArgument& centerX, const TDSArgument& centerY, int maxIter,
                                TdsZoomDirection direction, int zoomFactor);

// The most lines a recording may have: far beyond any session, and small
// enough that the strings of a hostile file stay within a few hundred MB.
inline constexpr qsizetype kMaxRecordingLines = 1000000;

// A .mbf file: 8-bit text, any line end on load. Throws EDSException naming
// the file when it cannot be read, or when it is larger than 64 MiB or
// longer than kMaxRecordingLines.
QStringList LoadScriptLines(const QString& path);

// Writes every line ended by CR LF, in 8-bit text, replacing the file only
// when everything was written. Throws EDSException naming the file when a
// line holds a character outside the 8-bit set or the file cannot be
// written; an earlier file of that name is then left as it was.
void SaveScriptLines(const QStringList& lines, const QString& path);
