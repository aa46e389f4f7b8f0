#include "vk_settingsformat.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace {

const QByteArray kNameSpecials = QByteArrayLiteral("%=[];\r\n");

QByteArray encodeName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (kNameSpecials.contains(c) || u < 0x20) {
            out += '%';
            out += QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

QString decodeName(const QByteArray& text) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

QByteArray escapeText(const QString& text) {
    QByteArray out;
    for (char c : text.toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool unescapeText(const QByteArray& text, QString* result) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size()) {
            return false;
        }
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '0':
            out += '\0';
            break;
        default:
            return false;
        }
    }
    *result = QString::fromUtf8(out);
    return true;
}

// "dword:" holds a signed 32-bit integer; everything else is stored as text.
QByteArray encodeValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Bool:
        return "dword:" + QByteArray::number(value.toInt());
    default:
        return "sz:" + escapeText(value.toString());
    }
}

} // namespace

// QSettings keys are "/"-separated names, none of them empty; a damaged
// line can spell something else ("a//b", "name/"), which could never be
// written back the same way.
static bool isSettingsKey(const QString& key) {
    const QStringList parts = key.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            return false;
        }
    }
    return true;
}

bool vkReadSettings(QIODevice& device, QSettings::SettingsMap& map) {
    QString group;
    // A damaged line is skipped rather than failing the whole file: the other
    // values stay readable, and a failed read would make every read fall back
    // to its default.
    while (!device.atEnd()) {
        QByteArray line = device.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty() || line.startsWith(';')) {
            continue;
        }
        if (line.startsWith('[')) {
            if (line.endsWith(']')) {
                group = decodeName(line.mid(1, line.size() - 2));
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) {
            continue;
        }
        const QString name = decodeName(line.left(eq));
        const QByteArray value = line.mid(eq + 1);
        const QString key = group.isEmpty() ? name : group + QLatin1Char('/') + name;
        if (!isSettingsKey(key)) {
            continue;
        }
        if (value.startsWith("dword:")) {
            bool ok = false;
            const int number = value.mid(6).toInt(&ok);
            if (ok) {
                map.insert(key, number);
            }
        } else if (value.startsWith("sz:")) {
            QString text;
            if (unescapeText(value.mid(3), &text)) {
                map.insert(key, text);
            }
        }
    }
    return true;
}

bool vkWriteSettings(QIODevice& device, const QSettings::SettingsMap& map) {
    // The map is sorted by key, so the values of one group are adjacent only
    // when no subgroup sorts in between: collect per group first.
    QMap<QString, QList<std::pair<QString, QVariant>>> groups;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().lastIndexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QString() : it.key().left(slash);
        groups[group].append({it.key().mid(slash + 1), it.value()});
    }
    QByteArray out = "; Ostmere settings: each value is dword:<integer> or sz:<text>\n";
    for (auto g = groups.cbegin(); g != groups.cend(); ++g) {
        if (!g.key().isEmpty()) {
            out += '\n';
            out += '[' + encodeName(g.key()) + "]\n";
        }
        for (const auto& [name, value] : g.value()) {
            out += encodeName(name) + '=' + encodeValue(value) + '\n';
        }
    }
    return device.write(out) == out.size();
}

QSettings::Format vkSettingsFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("conf"), vkReadSettings, vkWriteSettings);
    return format;
}
