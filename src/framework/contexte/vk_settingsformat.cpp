#include "vk_settingsformat.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringDecoder>

#include <algorithm>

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

bool unescapeText(const QByteArray& text, QByteArray* result) {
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
    *result = out;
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

const QByteArray kHeader =
    QByteArrayLiteral("; Ostmere settings: each value is dword:<integer> or sz:<text>");

// A name or a text in bytes that are not UTF-8 was not written by this
// program, and reading it would replace those bytes for good. A byte order
// mark at the start is a character like any other: a name can begin with
// one once its group is written as a section of its own.
bool fromUtf8(const QByteArray& bytes, QString* result) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    *result = decoder(bytes);
    return !decoder.hasError();
}

} // namespace

// A line of the file that the reader did not understand.
struct VkKeptLine {
    QString group;         // the section it stood in; empty before the first header
    QString before;        // the name in that section it goes before; empty: at the end
    QString key;           // the key it spells, if it spells a usable one
    QByteArray text;       // as read, without its line break
    bool trailing = false; // inside a section no key can hold: after the whole section
    bool operator==(const VkKeptLine&) const = default;
};
using VkKeptLines = QList<VkKeptLine>;

// The order of the kept lines of one section: by the name they go before,
// those at the end last.
static bool goesBefore(const VkKeptLine& a, const VkKeptLine& b) {
    return !a.before.isEmpty() && (b.before.isEmpty() || a.before < b.before);
}

QString vkKeptLinesKey() {
    // A control character that no name of the program holds.
    return QStringLiteral("\x01kept lines");
}

// QSettings keys are "/"-separated names, none of them empty; a damaged
// line can spell something else ("a//b", "name/"), which could never be
// written back the same way.
static bool isSettingsKey(const QString& key) {
    if (key == vkKeptLinesKey()) {
        return false;
    }
    const QStringList parts = key.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            return false;
        }
    }
    return true;
}

static bool decodeValue(const QByteArray& value, QVariant* result) {
    if (value.startsWith("dword:")) {
        bool ok = false;
        const int number = value.mid(6).toInt(&ok);
        if (ok) {
            *result = number;
        }
        return ok;
    }
    if (value.startsWith("sz:")) {
        QByteArray bytes;
        QString text;
        if (unescapeText(value.mid(3), &bytes) && fromUtf8(bytes, &text)) {
            *result = text;
            return true;
        }
    }
    return false;
}

bool vkReadSettings(QIODevice& device, QSettings::SettingsMap& map) {
    QString group;
    bool unusableSection = false;
    VkKeptLines kept;
    qsizetype waiting = 0; // kept lines from here on wait for the next name of their section
    // A damaged line is kept aside rather than failing the whole file: the
    // other values stay readable, and a failed read would make every read
    // fall back to its default.
    while (!device.atEnd()) {
        QByteArray line = device.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty() || line == kHeader) {
            continue; // the writer's own layout
        }
        if (line.size() >= 2 && line.startsWith('[') && line.endsWith(']')) {
            QString name;
            if (fromUtf8(QByteArray::fromPercentEncoding(line.mid(1, line.size() - 2)), &name) &&
                (name.isEmpty() || isSettingsKey(name))) {
                group = name;
                unusableSection = false;
                waiting = kept.size();
                continue;
            }
            unusableSection = true;
            waiting = kept.size();
        }
        VkKeptLine keep{group, QString(), QString(), line, unusableSection};
        // Comments and broken headers are never values.
        const bool comment = line.startsWith(';') || line.startsWith('[');
        const qsizetype eq = line.indexOf('=');
        if (!unusableSection && !comment && eq > 0) {
            QString name;
            if (fromUtf8(QByteArray::fromPercentEncoding(line.left(eq)), &name)) {
                const QString key = group.isEmpty() ? name : group + QLatin1Char('/') + name;
                QVariant value;
                if (isSettingsKey(key)) {
                    if (decodeValue(line.mid(eq + 1), &value)) {
                        map.insert(key, value);
                        // Kept lines go before names of their own section.
                        if (!name.contains(QLatin1Char('/'))) {
                            for (; waiting < kept.size(); ++waiting) {
                                kept[waiting].before = name;
                            }
                        }
                        continue;
                    }
                    keep.key = key;
                }
            }
        }
        kept.append(keep);
        // A kept line that names a value of its section sorts as that value
        // would, and the lines before it go with it.
        const QString name = keep.key.mid(group.isEmpty() ? 0 : group.size() + 1);
        if (!name.isEmpty() && !name.contains(QLatin1Char('/'))) {
            for (; waiting < kept.size(); ++waiting) {
                kept[waiting].before = name;
            }
        }
    }
    // A line shadowed by a readable value of the same key goes, as it will
    // when the program writes that key.
    kept.removeIf([&](const VkKeptLine& line) { return map.contains(line.key); });
    // In the order the writer gives them, so that a file read back from
    // what was written holds the same.
    std::stable_sort(kept.begin(), kept.end(), [](const VkKeptLine& a, const VkKeptLine& b) {
        if (a.group != b.group) {
            return a.group < b.group;
        }
        if (a.trailing != b.trailing) {
            return b.trailing;
        }
        return goesBefore(a, b);
    });
    if (!kept.isEmpty()) {
        map.insert(vkKeptLinesKey(), QVariant::fromValue(kept));
    }
    return true;
}

bool vkWriteSettings(QIODevice& device, const QSettings::SettingsMap& map) {
    struct Section {
        QList<std::pair<QString, QVariant>> values; // sorted by name
        QList<const VkKeptLine*> kept;
        QList<const VkKeptLine*> trailing;
    };
    // The map is sorted by key, so the values of one group are adjacent only
    // when no subgroup sorts in between: collect per group first.
    QMap<QString, Section> sections;
    VkKeptLines keptLines;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key() == vkKeptLinesKey() &&
            it.value().metaType() == QMetaType::fromType<VkKeptLines>()) {
            keptLines = it.value().value<VkKeptLines>();
            continue;
        }
        const qsizetype slash = it.key().lastIndexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QString() : it.key().left(slash);
        sections[group].values.append({it.key().mid(slash + 1), it.value()});
    }
    for (const VkKeptLine& line : keptLines) {
        if (!line.key.isEmpty() && map.contains(line.key)) {
            continue; // the value the program wrote replaces it
        }
        Section& section = sections[line.group];
        (line.trailing ? section.trailing : section.kept).append(&line);
    }

    QByteArray out = kHeader + '\n';
    for (auto s = sections.begin(); s != sections.end(); ++s) {
        if (!s.key().isEmpty()) {
            out += '\n';
            out += '[' + encodeName(s.key()) + "]\n";
        }
        // A kept line goes before the value it preceded (where that name
        // sorts when the value is gone), or at the end of its section.
        QList<const VkKeptLine*>& kept = s.value().kept;
        std::stable_sort(kept.begin(), kept.end(), [](const VkKeptLine* a, const VkKeptLine* b) {
            return goesBefore(*a, *b);
        });
        auto next = kept.cbegin();
        for (const auto& [name, value] : s.value().values) {
            for (; next != kept.cend() && !(*next)->before.isEmpty() && (*next)->before <= name;
                 ++next) {
                out += (*next)->text + '\n';
            }
            out += encodeName(name) + '=' + encodeValue(value) + '\n';
        }
        for (; next != kept.cend(); ++next) {
            out += (*next)->text + '\n';
        }
        // Sections no key can hold come last: a section header among the
        // values would take the values after it.
        for (const VkKeptLine* line : s.value().trailing) {
            out += line->text + '\n';
        }
    }
    return device.write(out) == out.size();
}

QSettings::Format vkSettingsFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("conf"), vkReadSettings, vkWriteSettings);
    return format;
}
