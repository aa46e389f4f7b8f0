#include "dsscript.h"
#include "vk_tools.h"

#include "dsexception.h"
#include "dsnumbers.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

constexpr TDSArgKind I = TDSArgKind::Integer;
constexpr TDSArgKind R = TDSArgKind::Real;

// The one table that the interpreter, StoreView and capture read.
constexpr TDSCommandInfo kCommands[kScriptCommandCount] = {
    {"Screen", 2, {I, I}, "Error : Screen(Width, Height)"},
    {"MandelWidth", 1, {R, R}, "Error : MandelWidth(Width)"},
    {"MandelCenter", 2, {R, R}, "Error : MandelCenter(X, Y)"},
    {"MaxIter", 1, {I, I}, "Error : MaxIter(Max)"},
    {"Center", 2, {I, I}, "Error : Center(X, Y)"},
    {"ZoomFactor", 1, {I, I}, "Error : ZoomFactor(Zoom)"},
    {"Zoom", 0, {I, I}, nullptr},
    {"ZoomIn", 0, {I, I}, nullptr},
    {"ZoomOut", 0, {I, I}, nullptr},
};

const char kUnknownFormat[] = "Error : Unknown parameter format";

bool IsSeparator(QChar c) {
    return c == u' ' || c == u'(' || c == u')';
}

[[noreturn]] void ThrowUsage(int command) {
    throw EDSException(QString::fromLatin1(kCommands[command].Usage));
}

bool IsCommand(int command) {
    return command >= 0 && command < kScriptCommandCount;
}

} // namespace

const TDSCommandInfo* ScriptCommands() {
    return kCommands;
}

TDSArgument TDSArgument::FromBoolean(bool value) {
    TDSArgument arg;
    arg.Tag = atBoolean;
    arg.Boolean = value;
    return arg;
}

TDSArgument TDSArgument::FromCharacter(QChar value) {
    TDSArgument arg;
    arg.Tag = atCharacter;
    arg.Character = value;
    return arg;
}

TDSArgument TDSArgument::FromBig(const TBigFloat& value, int digits) {
    TDSArgument arg(value.ToExtended());
    arg.Exact = FormatBig(value, digits, QLatin1Char('.'));
    return arg;
}

TDSArgument TDSArgument::FromString(const QString& value) {
    TDSArgument arg;
    arg.Tag = atShortString;
    arg.String = value;
    return arg;
}

QVariant TDSArgument::ToVariant() const {
    switch (Tag) {
    case atInteger:
        return QVariant(int(Integer));
    case atBoolean:
        return QVariant(Boolean);
    case atCharacter:
        return QVariant(QString(Character));
    case atExtended:
        return QVariant(double(Real));
    case atShortString:
        return QVariant(String);
    default:
        throw EDSException(QString::fromLatin1(kUnknownFormat));
    }
}

int32_t ArgAsInteger(const TDSArgument& arg) {
    const QVariant value = arg.ToVariant();
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::Double: {
        const double real = value.toDouble();
        if (std::isfinite(real) && real == std::trunc(real) && real >= INT32_MIN &&
            real <= INT32_MAX)
            return int32_t(real);
        break;
    }
    case QMetaType::QString: {
        int32_t integer = 0;
        if (TryParseScriptInteger(value.toString(), &integer))
            return integer;
        break;
    }
    default:
        break;
    }
    throw EDSException(QStringLiteral("Error : argument is not an integer"));
}

Extended ArgAsReal(const TDSArgument& arg) {
    const QVariant value = arg.ToVariant();
    switch (value.typeId()) {
    case QMetaType::Int:
        return Extended(value.toInt());
    case QMetaType::Double:
        return Extended(value.toDouble());
    case QMetaType::QString: {
        Extended real = 0;
        if (TryParseScriptReal(value.toString(), &real))
            return real;
        break;
    }
    default:
        break;
    }
    throw EDSException(QStringLiteral("Error : argument is not a real"));
}

TBigFloat ArgAsBig(const TDSArgument& arg, long bits) {
    if (arg.Tag == atExtended && !arg.Exact.isEmpty()) {
        QString text;
        int significant = 0;
        TBigFloat value;
        // Each decimal digit is log2(10) bits.
        if (TryParseScriptDigits(arg.Exact, QLatin1Char('.'), &text, &significant) &&
            TBigFloat::Parse(text.toStdString(), std::max<long>(bits, significant * 10 / 3 + 64),
                             value))
            return value;
        throw EDSException(QStringLiteral("Error : argument is not a real"));
    }
    // All 80 bits of a real made in the program, not the double of ToVariant.
    return TBigFloat::FromExtended(arg.Tag == atExtended ? arg.Real : ArgAsReal(arg),
                                   std::max<long>(bits, 64));
}

std::optional<TTypedNumber> ParseTypedNumber(const QString& token, QChar separator) {
    Extended value = 0;
    QString digits;
    int significant = 0;
    if (!TryParseScriptReal(token, separator, &value) ||
        !TryParseScriptDigits(token, separator, &digits, &significant))
        return std::nullopt;
    TTypedNumber number;
    number.Real = value;
    number.Digits = digits.toStdString();
    // Up to a double's digits the number reads as it always has; beyond
    // them, or below the double range, every digit counts.
    number.Exact = significant > 17 || (value == 0 && significant > 0);
    return number;
}

TTypedNumber ArgAsTyped(const TDSArgument& arg) {
    TTypedNumber number;
    // A real of a line passes through a double; one the program made keeps
    // its 80 bits, as ArgAsBig takes them.
    number.Real = arg.Tag == atExtended ? arg.Real : ArgAsReal(arg);
    QString digits;
    int significant = 0;
    if (arg.Tag == atExtended && !arg.Exact.isEmpty()) {
        if (!TryParseScriptDigits(arg.Exact, QLatin1Char('.'), &digits, &significant))
            throw EDSException(QStringLiteral("Error : argument is not a real"));
        number.Exact = true;
    } else if (arg.Tag == atExtended) {
        digits = arg.Digits;
    }
    number.Digits = digits.toStdString();
    return number;
}

QString NextToken(QString& rest) {
    qsizetype start = 0;
    while (start < rest.size() && IsSeparator(rest.at(start)))
        ++start;
    qsizetype end = start;
    while (end < rest.size() && !IsSeparator(rest.at(end)))
        ++end;
    const QString token = rest.mid(start, end - start);
    rest.remove(0, end);
    return token;
}

int FindScriptCommand(const QString& keyword) {
    for (int command = 0; command < kScriptCommandCount; ++command) {
        if (keyword.compare(QLatin1String(kCommands[command].Keyword), Qt::CaseInsensitive) == 0)
            return command;
    }
    return -1;
}

TDSParsedLine ParseScriptLine(const QString& line) {
    QString rest = line;
    TDSParsedLine parsed;
    const int command = FindScriptCommand(NextToken(rest));
    if (command < 0)
        return parsed;
    const TDSCommandInfo& info = kCommands[command];
    for (int i = 0; i < info.ArgCount; ++i) {
        const QString token = NextToken(rest);
        if (info.Kinds[i] == TDSArgKind::Integer) {
            int32_t value = 0;
            if (!TryParseScriptInteger(token, &value))
                ThrowUsage(command);
            parsed.Args.append(TDSArgument(value));
        } else {
            const std::optional<TTypedNumber> number =
                ParseTypedNumber(token, UserDecimalSeparator());
            if (!number)
                ThrowUsage(command);
            TDSArgument arg(number->Real);
            arg.Digits = QString::fromStdString(number->Digits);
            if (number->Exact)
                arg.Exact = arg.Digits;
            parsed.Args.append(arg);
        }
    }
    CheckScriptArguments(command, parsed.Args);
    parsed.Command = command;
    return parsed;
}

void CheckScriptArguments(int command, const QVector<TDSArgument>& args) {
    if (!IsCommand(command) || kCommands[command].Usage == nullptr)
        return;
    const TDSCommandInfo& info = kCommands[command];
    if (args.size() != info.ArgCount)
        ThrowUsage(command);
    for (const TDSArgument& arg : args)
        arg.ToVariant(); // an unknown tag keeps its own message
    try {
        switch (command) {
        case scScreen: {
            const int32_t width = ArgAsInteger(args[0]);
            const int32_t height = ArgAsInteger(args[1]);
            if (width < kScriptMinScreenSide || width > kScriptMaxScreenSide ||
                height < kScriptMinScreenSide || height > kScriptMaxScreenSide)
                ThrowUsage(command);
            break;
        }
        case scZoomFactor:
            if (ArgAsInteger(args[0]) <= 0)
                ThrowUsage(command);
            break;
        case scMandelWidth:
            // A view has a width; zero or less never makes a picture.
            if (ArgAsBig(args[0], 64).Sign() <= 0)
                ThrowUsage(command);
            break;
        default:
            for (int i = 0; i < info.ArgCount; ++i) {
                if (info.Kinds[i] == TDSArgKind::Integer)
                    ArgAsInteger(args[i]);
                else
                    ArgAsReal(args[i]);
            }
            break;
        }
    } catch (const EDSException&) {
        ThrowUsage(command);
    }
}

QString FormatScriptLine(int command, const QVector<TDSArgument>& args, int precision) {
    if (!IsCommand(command))
        throw EDSException(QStringLiteral("Error : unknown script command %1").arg(command));
    const TDSCommandInfo& info = kCommands[command];
    QString line = QLatin1String(info.Keyword);
    if (args.size() != info.ArgCount) {
        if (info.Usage)
            ThrowUsage(command);
        throw EDSException(QStringLiteral("Error : %1 takes no arguments").arg(line));
    }
    if (info.ArgCount == 0)
        return line;
    line += QLatin1Char('(');
    try {
        for (int i = 0; i < info.ArgCount; ++i) {
            if (i > 0)
                line += QLatin1Char(' ');
            const TDSArgument& arg = args[i];
            if (info.Kinds[i] == TDSArgKind::Integer) {
                line += QString::number(ArgAsInteger(arg));
                continue;
            }
            if (arg.Tag == atExtended && !arg.Exact.isEmpty()) {
                QString text = arg.Exact;
                line += text.replace(QLatin1Char('.'), ScriptDecimalSeparator());
                continue;
            }
            // All 80 bits, not the double of ToVariant.
            const Extended real = arg.Tag == atExtended ? arg.Real : ArgAsReal(arg);
            // "NAN" or "INF" could never be read back.
            if (!std::isfinite(real))
                ThrowUsage(command);
            line += FormatGeneral(real, precision, ScriptDecimalSeparator());
        }
    } catch (const EDSException&) {
        ThrowUsage(command);
    }
    line += QLatin1Char(')');
    return line;
}

namespace {

QStringList ViewLines(int width, int height, const TDSArgument& mandelWidth,
                      const TDSArgument& centerX, const TDSArgument& centerY, int maxIter,
                      TdsZoomDirection direction, int precision) {
    return {
        FormatScriptLine(scScreen, {width, height}),
        FormatScriptLine(scMandelWidth, {mandelWidth}, precision),
        FormatScriptLine(scMandelCenter, {centerX, centerY}, precision),
        FormatScriptLine(scMaxIter, {maxIter}),
        FormatScriptLine(direction == zdOut ? scZoomOut : scZoomIn),
    };
}

} // namespace

QStringList StoreViewLines(int width, int height, const TDSArgument& mandelWidth,
                           const TDSArgument& centerX, const TDSArgument& centerY, int maxIter,
                           TdsZoomDirection direction) {
    return ViewLines(width, height, mandelWidth, centerX, centerY, maxIter, direction,
                     kStoreViewDigits);
}

QStringList RecordingStartLines(int width, int height, const TDSArgument& mandelWidth,
                                const TDSArgument& centerX, const TDSArgument& centerY, int maxIter,
                                TdsZoomDirection direction, int zoomFactor) {
    QStringList lines =
        ViewLines(width, height, mandelWidth, centerX, centerY, maxIter, direction, kCaptureDigits);
    lines << FormatScriptLine(scZoomFactor, {1}) << FormatScriptLine(scZoom)
          << FormatScriptLine(scZoomFactor, {zoomFactor});
    return lines;
}

QStringList LoadScriptLines(const QString& path) {
    // A named pipe or a device would block the reader or never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw EDSException(
            QStringLiteral("Cannot read the recording file \"%1\": it is not a regular file.")
                .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EDSException(QStringLiteral("Cannot read the recording file \"%1\": %2")
                               .arg(path, file.errorString()));
    // Recordings are a few lines; anything this large is not one, and reading
    // it whole would exhaust memory.
    constexpr qint64 kMaxRecordingBytes = 64 * 1024 * 1024;
    if (file.size() > kMaxRecordingBytes)
        throw EDSException(
            QStringLiteral("The file \"%1\" is too large to be a recording (%2 bytes).")
                .arg(path)
                .arg(file.size()));
    // Only regular files come here, so the size is known. Asked for the
    // limit itself, QIODevice would allocate all 64 MiB for any file; a byte
    // past the size is enough to keep a file that grows meanwhile in bounds.
    const QByteArray bytes = file.read(std::min(file.size(), kMaxRecordingBytes) + 1);
    if (bytes.size() > kMaxRecordingBytes)
        throw EDSException(
            QStringLiteral("The file \"%1\" is too large to be a recording.").arg(path));
    if (file.error() != QFileDevice::NoError)
        throw EDSException(QStringLiteral("Cannot read the recording file \"%1\": %2")
                               .arg(path, file.errorString()));
    // Each line becomes a string of its own: a file of nothing but line
    // ends would cost gigabytes. Counted first, so that such a file is
    // refused before anything is built.
    const char* const data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype count = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'))) {
            ++count;
        }
    }
    if (size > 0 && data[size - 1] != '\n' && data[size - 1] != '\r') {
        ++count;
    }
    if (count > kMaxRecordingLines)
        throw EDSException(
            QStringLiteral("The file \"%1\" is too long to be a recording (%2 lines; at most %3).")
                .arg(path)
                .arg(count)
                .arg(kMaxRecordingLines));
    QStringList lines;
    lines.reserve(count);
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < size) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.append(QString::fromLatin1(data + start, i - start));
            i += (c == '\r' && i + 1 < size && data[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < size)
        lines.append(QString::fromLatin1(data + start, size - start));
    return lines;
}

void SaveScriptLines(const QStringList& lines, const QString& path) {
    QByteArray bytes;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString& line = lines.at(n);
        for (qsizetype column = 0; column < line.size(); ++column) {
            if (line.at(column).unicode() > 0xFF)
                throw EDSException(
                    QStringLiteral("Cannot save the recording file \"%1\": line %2, column %3 "
                                   "holds a character that an 8-bit text file cannot hold")
                        .arg(path, QString::number(n + 1), QString::number(column + 1)));
        }
        bytes += line.toLatin1();
        bytes += "\r\n";
    }
    QString reason;
    if (SaveFileData(path, bytes, &reason) != TSaveFailure::None) {
        throw EDSException(
            QStringLiteral("Cannot write the recording file \"%1\": %2").arg(path, reason));
    }
}
