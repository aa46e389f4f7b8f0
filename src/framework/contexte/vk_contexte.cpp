/*
 * Keeps typed settings in one store per application and fits stored window placements to the
 * screens. Registry creates the QSettings object on first use: a registry key on Windows when no
 * configuration folder was given, otherwise a file in the format from vkSettingsFormat. Each read
 * or write opens its section as a group, acts on it and closes it again, and each write is
 * followed by Sync so that a failure is reported at once. FSectionOpen records whether a group is
 * open, so that an open group can be closed before the next one is entered. RestorePlacement reads
 * the four stored values and passes them through vkFitPlacement, then marks any window it had to
 * change so that a later vkKeepOnScreen moves that window wholly inside a screen.
 */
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

#include <algorithm>
#include <climits>
#include <limits>

// Set by the first TvkContexte constructed while it is null. Only that same object's destructor
// clears it; later instances leave it alone.
TvkContexte* GlobalContexte = nullptr;

static const QString kInitial = QStringLiteral("Initial");

TvkContexte::TvkContexte(const QString& configFolder) : FConfigFolder(configFolder) {
    if (!GlobalContexte) {
        GlobalContexte = this;
    }
}

// Flushes pending writes before the QSettings object goes away, then releases the global pointer
// only if this instance holds it.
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
    // Without AppName, completeBaseName strips only the last suffix of the program file, so
    // "a.b.exe" gives "a.b".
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
    // Only the first character is upcased, through UpCaseChar, so "MYAPP.exe" becomes "myapp" and
    // then "Myapp". An empty name gives an empty key.
    if (!key.isEmpty()) {
        key[0] = UpCaseChar(key[0]);
    }
    return key;
}

QString TvkContexte::ApplicationKey() const {
    return ApplicationKeyFor(ApplicationName());
}

// Computed on the first call and then cached in BasePath. Because the key depends on AppName,
// changing AppName afterwards no longer changes the path.
QString TvkContexte::RegistryPath() {
    if (BasePath.isEmpty()) {
        BasePath = QStringLiteral("\\Software\\Ostmere\\") + ApplicationKey();
    }
    return BasePath;
}

// On Windows with no configuration folder, the store is the registry, so there is no file and the
// result is empty.
QString TvkContexte::StoreFileName() {
#ifdef Q_OS_WIN
    if (FConfigFolder.isEmpty()) {
        return QString();
    }
#endif
    // The file lies in a vendor subfolder, either of the given folder or of the standard per-user
    // configuration folder.
    const QString folder =
        FConfigFolder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            : FConfigFolder;
    return QDir(folder).filePath(QStringLiteral("Ostmere/") + ApplicationKey() +
                                 QStringLiteral(".conf"));
}

// Created once and kept until destruction. Every branch assigns FRegistry before returning, so
// callers may dereference it afterwards.
QSettings& TvkContexte::Registry() {
    if (!FRegistry) {
#ifdef Q_OS_WIN
        if (FConfigFolder.isEmpty()) {
            // RegistryPath begins with a backslash, so appending it to the hive name gives a full
            // native key path.
            FRegistry = std::make_unique<QSettings>(
                QStringLiteral("HKEY_CURRENT_USER") + RegistryPath(), QSettings::NativeFormat);
            return *FRegistry;
        }
#endif
        // Called only to fill BasePath the same way on every platform; its result is not needed
        // for the file name.
        RegistryPath();
        FRegistry = std::make_unique<QSettings>(StoreFileName(), vkSettingsFormat());
    }
    return *FRegistry;
}

// Turns a section name into a QSettings group. Backslashes become slashes and leading and trailing
// slashes are dropped, so "\Settings\Main\" gives "Settings/Main". Doubled inner separators are
// kept as they are.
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
    // Closing first means that a group left open by an earlier call never nests the new group
    // under it.
    CloseSection();
    QSettings& settings = Registry();
    // The group is entered before the check below, because childKeys and childGroups list only
    // what lies inside the current group.
    settings.beginGroup(SettingsGroup(section));
    FSectionOpen = true;
    // Reading never creates anything; writing creates the section with its
    // first value.
    if (canCreate || !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty()) {
        return true;
    }
    // On a failed read-only open no group stays open, so the caller can return its default without
    // calling CloseSection.
    CloseSection();
    return false;
}

void TvkContexte::CloseSection() {
    // Does nothing when no group is open, so any path may call it without checking first.
    if (FSectionOpen) {
        FRegistry->endGroup();
        FSectionOpen = false;
    }
}

bool TvkContexte::Sync(const QString& what) {
    // Flushing right after each write makes a failure show in status(). The warning names the
    // value and the store's location.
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
    // Only a value stored as text counts: an integer stored under the same name gives the default,
    // as the typed store requires.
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
    // Both signed and unsigned integers are accepted, and an unsigned value is cast to 32 bits, so
    // 4294967295 reads as -1. Any other type, text included, gives the default.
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
    // With canCreate the open always succeeds, so the section appears together with its first
    // value.
    if (!OpenSection(section, true)) {
        return false;
    }
    FRegistry->setValue(name, value);
    CloseSection();
    // Sync runs after the group is closed, and its result is the result of the write.
    return Sync(name);
}

bool TvkContexte::WriteInteger(const QString& section, const QString& name, int32_t value) {
    if (!OpenSection(section, true)) {
        return false;
    }
    // Stored as int so that the store records an integer, which ReadInteger then accepts.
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
    // Any non-zero integer reads as true; a missing value, or one of another type, reads as false.
    return ReadInteger(kInitial, name, 0) != 0;
}
bool TvkContexte::WriteInitialBool(const QString& name, bool value) {
    return WriteInteger(kInitial, name, value ? 1 : 0);
}
double TvkContexte::ReadInitialFloat(const QString& name, double defaultValue) {
    return ReadFloat(kInitial, name, defaultValue);
}

QString TvkContexte::FloatToText(double value) {
    // Uses the default locale, so under a locale with a decimal comma 0.5 becomes "0,5". Up to 15
    // significant digits are written.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

bool TvkContexte::WriteInitialFloat(const QString& name, double value) {
    // Floats are kept as text, which ReadFloat reads back through ReadString.
    return WriteString(kInitial, name, FloatToText(value));
}

QString TvkContexte::PlacementSection(const QWidget* form, const QString& section) {
    // An explicit section wins. Next comes a TvkForm's non-empty SettingsName, and any other
    // widget falls back to its class-name key.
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
    // Placements are saved and restored only in this state; minimized, maximized and full-screen
    // geometry is left alone.
    return !(form->windowState() &
             (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

static bool isSizeable(const QWidget* form) {
    // Equal minimum and maximum sizes mean a fixed size, so a stored size is ignored on restore.
    return form->minimumSize() != form->maximumSize();
}

namespace {

// Stored placements may hold any 32-bit values: everything below is computed
// in 64 bits, so that a window at INT_MAX is found off every screen instead
// of overflowing.
qint64 overlap(qint64 begin1, qint64 length1, qint64 begin2, qint64 length2) {
    // Length of the common part of two intervals, 0 when they do not meet. For example, [10,110)
    // and [100,300) share 110-100 = 10.
    return std::max<qint64>(0, std::min(begin1 + length1, begin2 + length2) -
                                   std::max(begin1, begin2));
}

// In floating point: the squares of 32-bit distances overflow 64 bits.
double distanceSquared(const QRect& area, qint64 x, qint64 y) {
    // Distance from the point to the rectangle along each axis, 0 when the point is inside it;
    // right() and bottom() are the last pixel inside.
    const auto dx = double(std::max<qint64>({0, qint64(area.left()) - x, x - area.right()}));
    const auto dy = double(std::max<qint64>({0, qint64(area.top()) - y, y - area.bottom()}));
    return dx * dx + dy * dy;
}

// The size along one axis that the area has room for, with the window's
// frame, within the window's own limits.
int fittedLength(qint64 stored, int frame, int room, int least, int most) {
    // upper is the room left after the frame, capped at most but never below least, so a minimum
    // larger than the screen is kept. With room 1000, frame 20 and least 200, upper is 980: a
    // stored 1200 gives 980 and a stored 100 gives 200.
    const qint64 upper = std::max<qint64>(least, std::min<qint64>(most, qint64(room) - frame));
    return static_cast<int>(std::clamp<qint64>(stored, least, upper));
}

// The start along one axis that keeps the window's frame inside the area, as
// far as it can.
int fittedStart(qint64 stored, int frameLength, int areaStart, int areaLength) {
    // last is the start that puts the frame's far edge at the end of the area, but never before
    // areaStart, so a frame wider than the area is aligned to its start. In an area 0..1920 with a
    // 500-wide frame, starts are clamped to 0..1420.
    const qint64 last = std::max<qint64>(areaStart, qint64(areaStart) + areaLength - frameLength);
    return static_cast<int>(std::clamp<qint64>(stored, areaStart, last));
}

} // namespace

// The size is at most what the available area of the window's screen holds:
// a larger window hides its own controls, and a huge one costs gigabytes of
// memory. A window whose top strip (where its title bar is grabbed) shows on
// some screen stays where the user put it.
QRect vkFitPlacement(qint64 left, qint64 top, qint64 width, qint64 height, const QSize& frameExtra,
                     const QSize& minimum, const QSize& maximum, bool whole) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int leastWidth = std::max(0, minimum.width());
    const int leastHeight = std::max(0, minimum.height());
    // A maximum below the minimum is raised to it, so every clamp below has a valid range.
    const int mostWidth = std::max(leastWidth, maximum.width());
    const int mostHeight = std::max(leastHeight, maximum.height());
    if (screens.isEmpty()) {
        // With no screens there is nothing to fit to. The position is only clamped into half the
        // int range, and the size only to its limits.
        return QRect(static_cast<int>(std::clamp<qint64>(left, INT_MIN / 2, INT_MAX / 2)),
                     static_cast<int>(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2)),
                     static_cast<int>(std::clamp<qint64>(width, leastWidth, mostWidth)),
                     static_cast<int>(std::clamp<qint64>(height, leastHeight, mostHeight)));
    }
    // Outer size after the size limits, used only to decide which screen the window shows on.
    const qint64 frameWidth = std::clamp<qint64>(width, leastWidth, mostWidth) + frameExtra.width();
    const qint64 frameHeight =
        std::clamp<qint64>(height, leastHeight, mostHeight) + frameExtra.height();
    const QScreen* home = nullptr;
    for (const QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        // The first screen in QGuiApplication's order becomes home when two conditions hold. Its
        // available area must share at least 48 pixels of width with the frame (the whole width if
        // narrower), and must hold part of the frame's top 24 pixels. A frame at x 1900 on a
        // screen ending at 1920 shares only 20 pixels, so it fails.
        if (overlap(left, frameWidth, area.left(), area.width()) >=
                std::min<qint64>(48, frameWidth) &&
            overlap(top, std::min<qint64>(frameHeight, 24), area.top(), area.height()) > 0) {
            home = screen;
            break;
        }
    }
    // shows means the window keeps the user's position, unless whole asks for it to go fully
    // inside.
    const bool shows = home != nullptr && !whole;
    if (!home) {
        double best = std::numeric_limits<double>::infinity();
        // Otherwise the screen whose available area lies nearest the stored top-left corner is
        // chosen; on a tie, the earlier screen is kept.
        for (const QScreen* screen : screens) {
            const double d = distanceSquared(screen->availableGeometry(), left, top);
            if (d < best) {
                best = d;
                home = screen;
            }
        }
    }
    // home is never null here: screens is not empty, and every finite distance beats infinity.
    const QRect area = home->availableGeometry();
    const int w = fittedLength(width, frameExtra.width(), area.width(), leastWidth, mostWidth);
    const int h = fittedLength(height, frameExtra.height(), area.height(), leastHeight, mostHeight);
    // A window that shows and did not have to shrink keeps its stored x, even partly off the area.
    // w can exceed width when the minimum raised it, and that still counts as not shrunk. A shrunk
    // window, or one not showing, is moved inside the area.
    const int x = shows && w >= width
                      ? static_cast<int>(left)
                      : fittedStart(left, w + frameExtra.width(), area.left(), area.width());
    const int y = shows && h >= height
                      ? static_cast<int>(top)
                      : fittedStart(top, h + frameExtra.height(), area.top(), area.height());
    return QRect(x, y, w, h);
}

static QSize frameExtra(const QWidget* window) {
    // The title bar and borders around the client area. This is zero before the frame exists, and
    // negative parts are clamped to zero.
    return (window->frameGeometry().size() - window->size()).expandedTo(QSize(0, 0));
}

static QSize leastSize(const QWidget* window) {
    // The larger of the explicit minimum and the layout's hint on each axis; an invalid hint of -1
    // leaves the explicit minimum.
    return window->minimumSize().expandedTo(window->minimumSizeHint());
}

// Set on a window that RestorePlacement had to move or shrink.
static const char* const kPlacedByFit = "vkPlacedByFit";

void vkKeepOnScreen(QWidget* window, bool whole) {
    if (!window || !window->isWindow() || !isNormalState(window)) {
        return;
    }
    // The marker is read and then cleared, so only the first call after RestorePlacement forces
    // the window wholly inside. Later calls leave a user's partly off-screen position alone.
    whole = whole || window->property(kPlacedByFit).toBool();
    window->setProperty(kPlacedByFit, QVariant());
    const QRect placed =
        vkFitPlacement(window->x(), window->y(), window->width(), window->height(),
                       frameExtra(window), leastSize(window), window->maximumSize(), whole);
    // Size and position are applied only where they differ from the current geometry.
    if (placed.size() != window->size()) {
        window->resize(placed.size());
    }
    if (placed.topLeft() != window->pos()) {
        window->move(placed.topLeft());
    }
}

void TvkContexte::RestorePlacement(QWidget* form, const QString& section) {
    if (!form || !isNormalState(form)) {
        return;
    }
    const QString s = PlacementSection(form, section);
    // Each stored value defaults to the current one, so a missing section leaves the window as it
    // is, apart from the fitting.
    const int left = ReadInteger(s, QStringLiteral("Left"), form->x());
    const int top = ReadInteger(s, QStringLiteral("Top"), form->y());
    const bool sizeable = isSizeable(form);
    const int height =
        sizeable ? ReadInteger(s, QStringLiteral("Height"), form->height()) : form->height();
    const int width =
        sizeable ? ReadInteger(s, QStringLiteral("Width"), form->width()) : form->width();
    // The frame is known once the window has been shown (vkKeepOnScreen
    // then).
    const QRect placed = vkFitPlacement(left, top, width, height, frameExtra(form), leastSize(form),
                                        form->maximumSize());
    if (sizeable) {
        form->resize(placed.size());
    }
    // The position is always applied; the size only for a sizeable window.
    form->move(placed.topLeft());
    // (Compared value by value: a QRect of the stored values may overflow.)
    if (placed.x() != left || placed.y() != top || placed.width() != width ||
        placed.height() != height) {
        // Read and cleared by vkKeepOnScreen once the window has a frame.
        form->setProperty(kPlacedByFit, true);
    }
}

void TvkContexte::SavePlacement(QWidget* form, const QString& section) {
    if (!form || !isNormalState(form)) {
        return;
    }
    const QString s = PlacementSection(form, section);
    // Each value goes through its own WriteInteger, so each is synced separately. One failed write
    // does not stop the others, and the results are ignored.
    WriteInteger(s, QStringLiteral("Left"), form->x());
    WriteInteger(s, QStringLiteral("Top"), form->y());
    WriteInteger(s, QStringLiteral("Height"), form->height());
    WriteInteger(s, QStringLiteral("Width"), form->width());
}
