#pragma once

#include "vk_controltypes.h"
#include "vk_tools.h"

#include <QImage>
#include <QWidget>

enum TStretchMode { smNone, smReduce, smInflate, smBoth };
enum TVAlignment { tvaTopJustify, tvaBottomJustify, tvaCenter };
enum TPanelBevel { bvNone, bvLowered, bvRaised };

// A panel that paints a picture over its background: at natural size or
// scaled to fit (proportionally), aligned horizontally and vertically,
// optionally with one colour of a bitmap replaced by the panel's colour. The
// dialogs use one as their button bar.
//
// The picture is a bitmap (pixels copied, cut at the panel's edge) or
// another graphic such as a JPEG (always drawn into the area, squeezed when
// it is larger).
class TvkPanelPicture : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ Caption WRITE SetCaption)
public:
    explicit TvkPanelPicture(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

    // Panel frame, as a panel has it: outer and inner bevels of BevelWidth,
    // and BorderWidth between them.
    TPanelBevel BevelOuter = bvRaised;
    TPanelBevel BevelInner = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    TVAlignment AlignmentVert() const { return FAlignmentVert; }
    void SetAlignmentVert(TVAlignment value);
    bool Transparent() const { return FTransparent; }
    // Only a bitmap on a panel with a parent can be transparent.
    void SetTransparent(bool value);
    QColor TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(const QColor& value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    TStretchMode Stretch() const { return FStretch; }
    void SetStretch(TStretchMode value);

    const QImage& Picture() const { return FPicture; }
    bool PictureIsBitmap() const { return FIsBitmap; }
    void SetPicture(const QImage& picture, bool isBitmap);
    // Loads a file; BMP files are bitmaps, everything else a graphic.
    // False (and the picture unchanged) when the file cannot be read.
    bool LoadPicture(const QString& fileName);
    void ClearPicture();

    // The client area inside border and bevels.
    TRect PictureArea() const;
    // The proportional fit of a picture into area.
    static TRect FitRect(const TRect& area, int pictureHeight, int pictureWidth,
                         TAlignment alignment, TVAlignment alignmentVert);
    // Where the picture goes (dest) and which part of it (source, in
    // picture pixels); false when nothing is drawn.
    bool PicturePlacement(TRect& dest, TRect& source, bool& scaled) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PictureChanged();

    QString FCaption;
    TAlignment FAlignment = taCenter;
    TVAlignment FAlignmentVert = tvaTopJustify;
    bool FTransparent = false;
    QColor FTransparentColor = QColor(0xFF, 0xFF, 0xFF);
    bool FAutoSize = false;
    TStretchMode FStretch = smNone;
    QImage FPicture;
    bool FIsBitmap = false;
};
