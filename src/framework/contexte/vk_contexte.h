#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QSettings;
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
    // client size. Only sizeable windows get their size back. A placement
    // that would put the window off every screen is moved onto the nearest
    // one.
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

// The single store; set by the constructor when empty, cleared by the
// destructor.
extern TvkContexte* GlobalContexte;
