#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>

class QMenu;
class TvkXPMenuStyle;

// The menu skin: while Active, every popup menu of the owning form is drawn
// flat in the colours and fonts below, with a column for icons and check
// marks; beside the items of a top-level popup runs a side bar holding
// BarPicture at its top and BarCaption written bottom to top in BarFont.
class TvkXPMenu : public QObject {
    Q_OBJECT
public:
    // The owner is the form whose menus are skinned.
    explicit TvkXPMenu(QWidget* owner);
    ~TvkXPMenu() override;

    bool Active() const { return FActive; }
    void SetActive(bool value);
    // Skins menus added to the form since the last call (Active only).
    void Apply();

    // The side bar: BarWidth wide, or IconWidth when BarWidth is 0.
    int BarWidth = 0;
    QString BarCaption;
    QFont BarFont;
    QImage BarPicture;
    bool BarTransparent = true;
    QFont Font;
    QColor Color, IconBackColor, MenuBarColor, SeparatorColor;
    QColor SelectColor, SelectBorderColor, SelectFontColor, CheckedColor, DisabledColor;
    QColor FontColor;
    int IconWidth = 24;
    bool DrawSelect = true;
    bool UseSystemColors = true;
    bool OverrideOwnerDraw = false;
    bool Gradient = false;
    bool FlatMenu = false;
    bool AutoDetect = true;

    int SideBarWidth() const { return BarWidth > 0 ? BarWidth : IconWidth; }
    // Whether menu is a top-level popup (it gets the side bar).
    static bool IsTopLevelPopup(const QMenu* menu);

private:
    void Skin(QMenu* menu);
    void Unskin(QMenu* menu);

    QPointer<QWidget> FOwner;
    TvkXPMenuStyle* FStyle = nullptr;
    QList<QPointer<QMenu>> FSkinned;
    bool FActive = false;
};
