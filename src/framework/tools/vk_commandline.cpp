/*
 * Turns QCommandLineParser's refusal into a short reason that names the option as the user typed
 * it. The unknown-option case is answered from the parser's list of names, while the missing-value
 * and unexpected-value cases are recognised in the parser's English error text.
 */
#include "vk_commandline.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {
// How an option was spelled: the parser gives only its name.
QString SpelledAs(const QStringList& arguments, const QString& name) {
    for (const QString& arg : arguments) {
        // A bare "--" ends the options, so later arguments are never taken as a spelling.
        if (arg == QLatin1String("--")) {
            break;
        }
        if (arg == QLatin1String("--") + name ||
            arg.startsWith(QLatin1String("--") + name + QLatin1Char('='))) {
            return arg;
        }
        // A one-letter name can sit inside a cluster: for name "s", "-vs" is returned as typed.
        if (name.size() == 1 && arg.size() > 1 && arg.startsWith(QLatin1Char('-')) &&
            !arg.startsWith(QLatin1String("--")) && arg.contains(name)) {
            return arg;
        }
    }
    // No spelling found: the name gets one dash if it has one letter, two otherwise.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}
} // namespace

QString CommandLineError(const QCommandLineParser& parser, const QStringList& arguments) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // Only the first unknown option is reported.
        return QStringLiteral("unknown option \"%1\"").arg(SpelledAs(arguments, unknown.first()));
    }
    // The parser's own sentences name the option as it was typed; no
    // translation is ever loaded for them.
    const QString text = parser.errorText();
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.+)'\\.$"));
    static const QRegularExpression unexpected(
        QStringLiteral("^Unexpected value after '(.+)'\\.$"));
    if (const auto m = missing.match(text); m.hasMatch()) {
        return QStringLiteral("%1 needs a value").arg(m.captured(1));
    }
    if (const auto m = unexpected.match(text); m.hasMatch()) {
        const QString option = m.captured(1);
        // "--stats" gives the name "stats", which finds "--stats=1" in the arguments.
        const QString name = option.mid(option.startsWith(QLatin1String("--")) ? 2 : 1);
        return QStringLiteral("%1 takes no value, got \"%2\"")
            .arg(option, SpelledAs(arguments, name));
    }
    QString reason = text;
    if (reason.endsWith(QLatin1Char('.'))) {
        reason.chop(1);
    }
    return reason;
}
