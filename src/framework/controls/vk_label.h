#pragma once

#include "vk_controltypes.h"
#include "vk_tools.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>

class QShortcut;

enum TvkBorderStyle { lbsNone, lbsSingle, lbsSunken, lbsRaise };
enum TvkLabelOption { loShadow = 0x1 };
using TvkLabelOptions = int; // a set of TvkLabelOption bits

// A text control that can draw its caption with a drop shadow, inside a 3-D
// border, rotated and with a chosen font weight. Auto-sized labels take the
// size of their caption plus one space on either side (and the shadow
// offset); a right-aligned one keeps its right edge.
//
// The caption is the "text" property (what translation reaches); its hint is
// the tool tip.
class TvkCustomLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ Caption WRITE SetCaption)
public:
    explicit TvkCustomLabel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value);
    TvkLabelOptions Options() const { return FOptions; }
    void SetOptions(TvkLabelOptions value);
    // Offsets are stored as their absolute value (at most 127).
    int ShadowX() const { return FShadowX; }
    void SetShadowX(int value);
    int ShadowY() const { return FShadowY; }
    void SetShadowY(int value);
    TvkBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TvkBorderStyle value);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value);
    // Whole degrees, -180..180; other values are ignored.
    int Rotation() const { return FRotation / 10; }
    void SetRotation(int degrees);
    // 0..10 (font weight in hundreds, 0 = the font's own); others ignored.
    int Weight() const { return FWeight / 100; }
    void SetWeight(int value);
    bool Transparent() const;
    void SetTransparent(bool value);
    QWidget* FocusControl() const { return FFocusControl; }
    void SetFocusControl(QWidget* control);

    // The text that is shown (the caption; a subclass may show another).
    virtual QString GetLabelText() const { return FCaption; }
    // Sizes the label to its text when AutoSize is on.
    void AdjustBounds();
    // Measures (calcRect) or draws the text into rect, in the label's
    // prepared font. flags are Qt text flags (alignment, word wrap...).
    void TextLayout(QPainter* painter, TRect& rect, bool calcRect, int flags) const;
    // The font the label draws with (its weight applied).
    QFont PreparedFont() const;
    // The text area after the border and the layout and alignment rules:
    // what PaintLabel draws into.
    TRect TextRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    virtual void DrawLabelText(QPainter* painter, TRect rect, int flags);
    void PaintLabel(QPainter* painter, TRect rect);

private:
    void DrawBorder(QPainter* painter, TRect& rect) const;
    void AdjustTextRect(TRect& rect, int flags) const;
    int BaseFlags() const;
    void UpdateShortcut();

    QString FCaption;
    QPointer<QWidget> FFocusControl;
    QShortcut* FShortcut = nullptr;
    TAlignment FAlignment = taLeftJustify;
    bool FAutoSize = true;
    TTextLayout FLayout = tlTop;
    bool FWordWrap = false;
    bool FShowAccelChar = true;
    TvkLabelOptions FOptions = 0;
    qint8 FShadowX = 5;
    qint8 FShadowY = 5;
    TvkBorderStyle FBorderStyle = lbsNone;
    int FBorderWidth = 0;
    int FRotation = 0; // tenths of a degree
    int FWeight = 0;   // 0..1000
};

class TvkLabel : public TvkCustomLabel {
    Q_OBJECT
public:
    using TvkCustomLabel::TvkCustomLabel;
};

enum TLinkKind {
    lkNone,
    lkHttp,
    lkFile,
    lkMailTo,
    lkFtp,
    lkHttps,
    lkGopher,
    lkNntp,
    lkProspero,
    lkTelNet,
    lkNews,
    lkWais
};

// The prefix put before the caption for each link kind.
QString LinkPrefix(TLinkKind kind);

// A label that looks and acts like a link: blue, a hand cursor, underlined
// while the mouse is over it, and a click opens prefix + caption with the
// desktop. A link that cannot be opened does nothing visible.
class TvkLabelLink : public TvkLabel {
    Q_OBJECT
public:
    explicit TvkLabelLink(QWidget* parent = nullptr);

    QFont FontOver;
    TLinkKind LinkKind = lkNone;
    // May change the prefix and the link before they are opened.
    std::function<void(QObject* sender, QString& prefix, QString& link)> OnExecute;

    virtual void ExecuteLink();
    // What the desktop is asked to open for prefix + link ("http:\\host"
    // becomes "http://host"; a text without scheme is taken as the user
    // would type it).
    static QUrl ShellTarget(const QString& target);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont FontSaved;
    bool FPressed = false;
};
