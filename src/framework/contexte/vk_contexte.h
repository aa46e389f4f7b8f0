#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QRect;
class QSettings;
class QSize;
class QWidget;

// The program's persistent settings: typed values in sections of one
// per-application store. On Windows that is the registry key
// HKEY_CURRENT_USER\Software\Ostmere\<ApplicationKey>; elsewhere the file
// <configuration folder>/Ostmere/<ApplicationKey>.conf, written in a format
// that keeps each value's type, so that the same rules hold everywhere:
// integers and texts are distinct, a read of the wrong type gives the default,
// a missing value gives the default and reading never creates anything.
//
// Section names are paths relative to the application key; "\" and "/" both
// separate their levels ("Settings\FrmMandelBrot").
class TvkContexte {
public:
    // configFolder replaces the standard per-user configuration folder (tests
    // pass a temporary one). Ignored on Windows, where the registry is used.
    explicit TvkContexte(const QString& configFolder = QString());
    ~TvkContexte();
    TvkContexte(const TvkContexte&) = delete;
    TvkContexte& operator=(const TvkContexte&) = delete;

    // Overrides the name taken from the program file when not empty. Only
    // takes effect before the first operation on the store.
    QString AppName;

    QString ApplicationName() const;
    QString ApplicationKey() const;
    // "Mandelbrot.exe", "MANDELBROT" and "mandelbrot" all give "Mandelbrot".
    static QString ApplicationKeyFor(const QString& programName);
    // "\Software\Ostmere\" + ApplicationKey, computed once.
    QString RegistryPath();
    // The file that holds the values (empty on Windows).
    QString StoreFileName();

    // Opens a section; without canCreate only an existing one. The section
    // stays open until CloseSection.
    bool OpenSection(const QString& section, bool canCreate);
    void CloseSection();

    QString ReadString(const QString& section, const QString& name, const QString& defaultValue);
    int32_t ReadInteger(const QString& section, const QString& name, int32_t defaultValue);
    // A value that is not text, or text that is no number, gives the default.
    double ReadFloat(const QString& section, const QString& name, double defaultValue);
    // Writes report whether the value reached the store; a failure is also
    // logged, since callers in the program have no way to show it.
    bool WriteString(const QString& section, const QString& name, const QString& value);
    bool WriteInteger(const QString& section, const QString& name, int32_t value);

    QString ReadInitialString(const QString& name);
    bool WriteInitialString(const QString& name, const QString& value);
    int32_t ReadInitialInteger(const QString& name, int32_t defaultValue = 0);
    bool WriteInitialInteger(const QString& name, int32_t value);
    bool ReadInitialBool(const QString& name);
    bool WriteInitialBool(const QString& name, bool value);
    double ReadInitialFloat(const QString& name, double defaultValue);
    // Up to 15 significant digits with the user's decimal separator.
    bool WriteInitialFloat(const QString& name, double value);
    static QString FloatToText(double value);

    // Section given, else "Settings\" + the form's SettingsName (TvkForm), else
    // "Settings\" + the form's class name without its first character.
    static QString PlacementSection(const QWidget* form, const QString& section = QString());
    // Left and Top are the window's outer position, Width and Height its
    // client size. Only sizeable windows get their size back. The stored
    // values are fitted to the screens (vkFitPlacement) and to the window's
    // size limits.
    void RestorePlacement(QWidget* form, const QString& section = QString());
    void SavePlacement(QWidget* form, const QString& section = QString());

private:
    QSettings& Registry();
    QString SettingsGroup(const QString& section);
    bool Sync(const QString& what);

    std::unique_ptr<QSettings> FRegistry;
    QString BasePath;
    QString FConfigFolder;
    bool FSectionOpen = false;
};

// A stored placement (outer position, client size, any 32-bit values) fitted
// to the screens: the size at most what the available area of the window's
// screen holds with the frame (frameExtra), and within minimum and maximum.
// A window whose top strip shows on some screen stays where it is, unless it
// had to shrink; otherwise, or with whole, it moves inside the available area
// of its screen or of the nearest one.
QRect vkFitPlacement(qint64 left, qint64 top, qint64 width, qint64 height, const QSize& frameExtra,
                     const QSize& minimum, const QSize& maximum, bool whole = false);

// Fits a shown window, frame included, to the screens the same way (the frame
// is known only once the window is shown). A window that RestorePlacement or
// the program itself had to place goes wholly inside (whole); one the user
// placed partly off the screen stays.
void vkKeepOnScreen(QWidget* window, bool whole = false);

// The single store; set by the constructor when empty, cleared by the
// destructor.
extern TvkContexte* GlobalContexte;
