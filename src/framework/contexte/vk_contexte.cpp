#include "vk_contexte.h"

#include "vk_form.h"
#include "vk_settingsformat.h"
#include "vk_tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>
#include <QtDebug>

TvkContexte* GlobalContexte = nullptr;

static const QString kInitial = QStringLiteral("Initial");

TvkContexte::TvkContexte(const QString& configFolder) : FConfigFolder(configFolder) {
    if (!GlobalContexte) {
        GlobalContexte = this;
    }
}

TvkContexte::~TvkContexte() {
    if (FRegistry) {
        FRegistry->sync();
    }
    if (GlobalContexte == this) {
        GlobalContexte = nullptr;
    }
}

QString TvkContexte::ApplicationName() const {
    if (!AppName.isEmpty()) {
        return AppName;
    }
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString TvkContexte::ApplicationKeyFor(const QString& programName) {
    QString key = QFileInfo(programName).completeBaseName();
    // Only A..Z are lowered, as the key has always been derived.
    for (QChar& c : key) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            c = QChar(c.unicode() - 'A' + 'a');
        }
    }
    if (!key.isEmpty()) {
        key[0] = UpCaseChar(key[0]);
    }
    return key;
}

QString TvkContexte::ApplicationKey() const {
    return ApplicationKeyFor(ApplicationName());
}

QString TvkContexte::RegistryPath() {
    if (BasePath.isEmpty()) {
        BasePath = QStringLiteral("\\Software\\Ostmere\\") + ApplicationKey();
    }
    return BasePath;
}

QString TvkContexte::StoreFileName() {
#ifdef Q_OS_WIN
    if (FConfigFolder.isEmpty()) {
        return QString();
    }
#endif
    const QString folder =
        FConfigFolder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            : FConfigFolder;
    return QDir(folder).filePath(QStringLiteral("Ostmere/") + ApplicationKey() +
                                 QStringLiteral(".conf"));
}

QSettings& TvkContexte::Registry() {
    if (!FRegistry) {
#ifdef Q_OS_WIN
        if (FConfigFolder.isEmpty()) {
            FRegistry = std::make_unique<QSettings>(
                QStringLiteral("HKEY_CURRENT_USER") + RegistryPath(), QSettings::NativeFormat);
            return *FRegistry;
        }
#endif
        RegistryPath();
        FRegistry = std::make_unique<QSettings>(StoreFileName(), vkSettingsFormat());
    }
    return *FRegistry;
}

QString TvkContexte::SettingsGroup(const QString& section) {
    QString group = section;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (group.startsWith(QLatin1Char('/'))) {
        group.remove(0, 1);
    }
    while (group.endsWith(QLatin1Char('/'))) {
        group.chop(1);
    }
    return group;
}

bool TvkContexte::OpenSection(const QString& section, bool canCreate) {
    CloseSection();
    QSettings& settings = Registry();
    settings.beginGroup(SettingsGroup(section));
    FSectionOpen = true;
    // Reading never creates anything; writing creates the section with its
    // first value.
    if (canCreate || !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty()) {
        return true;
    }
    CloseSection();
    return false;
}

void TvkContexte::CloseSection() {
    if (FSectionOpen) {
        FRegistry->endGroup();
        FSectionOpen = false;
    }
}

bool TvkContexte::Sync(const QString& what) {
    FRegistry->sync();
    if (FRegistry->status() == QSettings::NoError) {
        return true;
    }
    qWarning().noquote() << QStringLiteral("The setting %1 could not be saved in \"%2\".")
                                .arg(what, FRegistry->fileName());
    return false;
}

QString TvkContexte::ReadString(const QString& section, const QString& name,
                                const QString& defaultValue) {
    QString result = defaultValue;
    if (!OpenSection(section, false)) {
        return result;
    }
    const QVariant v = FRegistry->value(name);
    if (v.typeId() == QMetaType::QString) {
        result = v.toString();
    }
    CloseSection();
    return result;
}

int32_t TvkContexte::ReadInteger(const QString& section, const QString& name,
                                 int32_t defaultValue) {
    int32_t result = defaultValue;
    if (!OpenSection(section, false)) {
        return result;
    }
    const QVariant v = FRegistry->value(name);
    if (v.typeId() == QMetaType::Int) {
        result = v.toInt();
    } else if (v.typeId() == QMetaType::UInt) {
        result = static_cast<int32_t>(v.toUInt());
    }
    CloseSection();
    return result;
}

double TvkContexte::ReadFloat(const QString& section, const QString& name, double defaultValue) {
    // A value of another type gives the default like every other read: an
    // error here would abort the caller's whole restore sequence.
    const QString text = ReadString(section, name, QString());
    return TextToFloat(text, defaultValue);
}

bool TvkContexte::WriteString(const QString& section, const QString& name, const QString& value) {
    if (!OpenSection(section, true)) {
        return false;
    }
    FRegistry->setValue(name, value);
    CloseSection();
    return Sync(name);
}

bool TvkContexte::WriteInteger(const QString& section, const QString& name, int32_t value) {
    if (!OpenSection(section, true)) {
        return false;
    }
    FRegistry->setValue(name, static_cast<int>(value));
    CloseSection();
    return Sync(name);
}

QString TvkContexte::ReadInitialString(const QString& name) {
    return ReadString(kInitial, name, QString());
}
bool TvkContexte::WriteInitialString(const QString& name, const QString& value) {
    return WriteString(kInitial, name, value);
}
int32_t TvkContexte::ReadInitialInteger(const QString& name, int32_t defaultValue) {
    return ReadInteger(kInitial, name, defaultValue);
}
bool TvkContexte::WriteInitialInteger(const QString& name, int32_t value) {
    return WriteInteger(kInitial, name, value);
}
bool TvkContexte::ReadInitialBool(const QString& name) {
    return ReadInteger(kInitial, name, 0) != 0;
}
bool TvkContexte::WriteInitialBool(const QString& name, bool value) {
    return WriteInteger(kInitial, name, value ? 1 : 0);
}
double TvkContexte::ReadInitialFloat(const QString& name, double defaultValue) {
    return ReadFloat(kInitial, name, defaultValue);
}

QString TvkContexte::FloatToText(double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

bool TvkContexte::WriteInitialFloat(const QString& name, double value) {
    return WriteString(kInitial, name, FloatToText(value));
}

QString TvkContexte::PlacementSection(const QWidget* form, const QString& section) {
    if (!section.isEmpty()) {
        return section;
    }
    if (const auto* vkForm = qobject_cast<const TvkForm*>(form)) {
        if (!vkForm->SettingsName.isEmpty()) {
            return QStringLiteral("Settings\\") + vkForm->SettingsName;
        }
    }
    return QStringLiteral("Settings\\") + vkFormKey(form);
}

static bool isNormalState(const QWidget* form) {
    return !(form->windowState() &
             (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

static bool isSizeable(const QWidget* form) {
    return form->minimumSize() != form->maximumSize();
}

// A window counts as visible when a strip along its top (where the title bar
// is grabbed) shows on some screen. Otherwise it goes onto the screen nearest
// to it, inside that screen's available area.
static QPoint onVisibleScreen(const QRect& frame) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return frame.topLeft();
    }
    const QRect titleStrip(frame.left(), frame.top(), frame.width(), std::min(frame.height(), 24));
    for (const QScreen* screen : screens) {
        const QRect overlap = screen->availableGeometry().intersected(titleStrip);
        if (overlap.width() >= std::min(48, frame.width()) && overlap.height() > 0) {
            return frame.topLeft();
        }
    }
    const QScreen* nearest = screens.first();
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        const qint64 dx = std::max({0, area.left() - frame.left(), frame.left() - area.right()});
        const qint64 dy = std::max({0, area.top() - frame.top(), frame.top() - area.bottom()});
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    const QRect area = nearest->availableGeometry();
    const int left =
        std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return QPoint(left, top);
}

void TvkContexte::RestorePlacement(QWidget* form, const QString& section) {
    if (!form || !isNormalState(form)) {
        return;
    }
    const QString s = PlacementSection(form, section);
    const int left = ReadInteger(s, QStringLiteral("Left"), form->x());
    const int top = ReadInteger(s, QStringLiteral("Top"), form->y());
    form->move(left, top);
    if (isSizeable(form)) {
        const int height = ReadInteger(s, QStringLiteral("Height"), form->height());
        const int width = ReadInteger(s, QStringLiteral("Width"), form->width());
        form->resize(width, height);
    }
    const QPoint visible = onVisibleScreen(QRect(form->pos(), form->size()));
    if (visible != form->pos()) {
        form->move(visible);
    }
}

void TvkContexte::SavePlacement(QWidget* form, const QString& section) {
    if (!form || !isNormalState(form)) {
        return;
    }
    const QString s = PlacementSection(form, section);
    WriteInteger(s, QStringLiteral("Left"), form->x());
    WriteInteger(s, QStringLiteral("Top"), form->y());
    WriteInteger(s, QStringLiteral("Height"), form->height());
    WriteInteger(s, QStringLiteral("Width"), form->width());
}
