/*
 * Implements a panel that paints a background, an outer bevel, a border, an inner bevel and a
 * caption, then a picture placed inside them. PictureArea and paintEvent apply the same insets, so
 * the placement lands inside the bevels. SetPicture and LoadPicture store the image and call
 * PictureChanged, which sizes the panel to it when AutoSize is on and marks the widget opaque when
 * a bitmap covers it exactly. Placement depends on the stretch mode: FitRect scales keeping the
 * aspect ratio, otherwise the picture is aligned and cropped.
 */
#include "vk_panelpicture.h"

#include <QImageReader>
#include <QPainter>

static QRect toQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

TvkPanelPicture::TvkPanelPicture(QWidget* parent) : QWidget(parent) {}

void TvkPanelPicture::SetCaption(const QString& caption) {
    if (caption != FCaption) {
        FCaption = caption;
        update();
    }
}

void TvkPanelPicture::SetAlignment(TAlignment value) {
    if (value != FAlignment) {
        FAlignment = value;
        update();
    }
}

void TvkPanelPicture::SetAlignmentVert(TVAlignment value) {
    if (value != FAlignmentVert) {
        FAlignmentVert = value;
        update();
    }
}

void TvkPanelPicture::SetTransparent(bool value) {
    if (value != FTransparent) {
        // Transparency is kept only for a loaded bitmap on a panel with a parent; otherwise the
        // flag stays false whatever was asked.
        FTransparent = value && FIsBitmap && !FPicture.isNull() && parentWidget();
        update();
    }
}

void TvkPanelPicture::SetTransparentColor(const QColor& value) {
    if (value != FTransparentColor) {
        FTransparentColor = value;
        update();
    }
}

void TvkPanelPicture::SetAutoSize(bool value) {
    if (value != FAutoSize) {
        FAutoSize = value;
        PictureChanged();
    }
}

void TvkPanelPicture::SetStretch(TStretchMode value) {
    if (value != FStretch) {
        FStretch = value;
        update();
    }
}

void TvkPanelPicture::SetPicture(const QImage& picture, bool isBitmap) {
    FPicture = picture;
    // Only a non-null image can count as a bitmap. The flag drives colour keying, unscaled
    // cropping and the opaque hint.
    FIsBitmap = isBitmap && !picture.isNull();
    PictureChanged();
}

bool TvkPanelPicture::LoadPicture(const QString& fileName) {
    QImageReader reader(fileName);
    // The format is read before the image, so a file whose format is "bmp" is marked as a bitmap.
    // A file that fails to load leaves the current picture as it is and returns false.
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    if (image.isNull()) {
        return false;
    }
    SetPicture(image, format == "bmp");
    return true;
}

void TvkPanelPicture::ClearPicture() {
    SetPicture(QImage(), false);
}

void TvkPanelPicture::PictureChanged() {
    // A picture with no pixels leaves the panel's size as it is.
    if (FAutoSize && FPicture.width() > 0 && FPicture.height() > 0) {
        setGeometry(x(), y(), FPicture.width(), FPicture.height());
    }
    // A bitmap that covers the whole panel leaves nothing of the background.
    setAttribute(Qt::WA_OpaquePaintEvent,
                 FIsBitmap && FPicture.width() == width() && FPicture.height() == height());
    update();
}

TRect TvkPanelPicture::PictureArea() const {
    // The inset counts the border plus one BevelWidth for each bevel drawn, matching paintEvent's
    // order of outer bevel, border, inner bevel.
    int inset = BorderWidth;
    if (BevelOuter != bvNone) {
        inset += BevelWidth;
    }
    if (BevelInner != bvNone) {
        inset += BevelWidth;
    }
    return TRect{inset, inset, width() - inset, height() - inset};
}

TRect TvkPanelPicture::FitRect(const TRect& area, int pictureHeight, int pictureWidth,
                               TAlignment alignment, TVAlignment alignmentVert) {
    int w = area.Right - area.Left;
    int h = area.Bottom - area.Top;
    // An empty area or picture gives an empty rectangle at the area's top-left corner.
    if (w <= 0 || h <= 0 || pictureWidth <= 0 || pictureHeight <= 0) {
        return TRect{area.Left, area.Top, area.Left, area.Top};
    }
    const double ratio = static_cast<double>(pictureHeight) / pictureWidth;
    // The tighter side sets the scale. An area of 100 by 50 and a picture 200 wide and 50 high
    // give ratio 0.25, below 0.5, so the height becomes 25 and the width stays 100. Centred
    // vertically, the top then moves down by 12.
    if (static_cast<double>(h) / w > ratio) {
        h = static_cast<int>(std::trunc(static_cast<double>(w) * pictureHeight / pictureWidth));
    } else {
        w = static_cast<int>(std::trunc(h / ratio));
    }
    TRect d = area;
    switch (alignment) {
    case taRightJustify:
        d.Left = area.Right - w;
        break;
    case taCenter:
        d.Left += static_cast<int>(static_cast<unsigned>(area.Right - area.Left - w) / 2);
        break;
    case taLeftJustify:
        break;
    }
    switch (alignmentVert) {
    case tvaBottomJustify:
        d.Top = area.Bottom - h;
        break;
    case tvaCenter:
        d.Top += static_cast<int>(static_cast<unsigned>(area.Bottom - area.Top - h) / 2);
        break;
    case tvaTopJustify:
        break;
    }
    d.Right = d.Left + w;
    d.Bottom = d.Top + h;
    return d;
}

bool TvkPanelPicture::PicturePlacement(TRect& dest, TRect& source, bool& scaled) const {
    if (FPicture.isNull()) {
        return false;
    }
    TRect r = PictureArea();
    const int rw = r.Right - r.Left;
    const int rh = r.Bottom - r.Top;
    if (rw <= 0 || rh <= 0) {
        return false; // no room: the fit would divide by zero
    }
    const int pw = FPicture.width();
    const int ph = FPicture.height();
    switch (FStretch) {
    case smNone:
        scaled = false;
        break;
    case smReduce:
        // smReduce scales only when the picture exceeds the area in either direction, smInflate
        // only when it is smaller in both, smBoth always and smNone never.
        scaled = ph > rh || pw > rw;
        break;
    case smInflate:
        scaled = ph < rh && pw < rw;
        break;
    case smBoth:
        scaled = true;
        break;
    }
    if (scaled) {
        dest = FitRect(r, ph, pw, FAlignment, FAlignmentVert);
        source = TRect{0, 0, pw, ph};
        return true;
    }
    // Unscaled, the picture is aligned within the area and cut to it. A 150-wide picture in a
    // 100-wide area stays at the left even when right-justified, and source keeps its top-left
    // part.
    switch (FAlignment) {
    case taRightJustify:
        r.Left = std::max(r.Left, r.Right - pw);
        break;
    case taCenter:
        r.Left += std::max(0, (r.Right - r.Left - pw) / 2);
        break;
    case taLeftJustify:
        break;
    }
    switch (FAlignmentVert) {
    case tvaBottomJustify:
        r.Top = std::max(r.Top, r.Bottom - ph);
        break;
    case tvaCenter:
        r.Top += std::max(0, (r.Bottom - r.Top - ph) / 2);
        break;
    case tvaTopJustify:
        break;
    }
    r.Right = std::min(r.Right, r.Left + pw);
    r.Bottom = std::min(r.Bottom, r.Top + ph);
    dest = r;
    source = TRect{0, 0, std::min(r.Right - r.Left, pw), std::min(r.Bottom - r.Top, ph)};
    return true;
}

static void drawBevel(QPainter& p, TRect& r, TPanelBevel bevel, int width, const QPalette& pal) {
    if (bevel == bvNone) {
        return;
    }
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    const QColor topLeft = bevel == bvRaised ? light : dark;
    const QColor bottomRight = bevel == bvRaised ? dark : light;
    for (int i = 0; i < width; ++i) {
        const int l = r.Left + i, t = r.Top + i, rr = r.Right - 1 - i, b = r.Bottom - 1 - i;
        if (rr < l || b < t) {
            break;
        }
        p.fillRect(QRect(l, t, 1, b - t + 1), topLeft);
        p.fillRect(QRect(l, t, rr - l + 1, 1), topLeft);
        p.fillRect(QRect(rr, t, 1, b - t + 1), bottomRight);
        p.fillRect(QRect(l, b, rr - l + 1, 1), bottomRight);
    }
    r = TRect{r.Left + width, r.Top + width, r.Right - width, r.Bottom - width};
}

// The picture with every pixel of the transparent colour painted in the
// panel's colour.
static QImage keyed(const QImage& source, const QColor& key, const QColor& brush) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked out so only the colour is compared; matching pixels take the panel colour,
    // alpha included.
    const QRgb keyRgb = key.rgb() & 0xFFFFFF;
    const QRgb fill = brush.rgba();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == keyRgb) {
                line[x] = fill;
            }
        }
    }
    return image;
}

void TvkPanelPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor colour = palette().color(backgroundRole());
    // The background is filled on every paint, even when the widget is marked opaque.
    p.fillRect(rect(), colour);
    TRect frame{0, 0, width(), height()};
    drawBevel(p, frame, BevelOuter, BevelWidth, palette());
    frame = TRect{frame.Left + BorderWidth, frame.Top + BorderWidth, frame.Right - BorderWidth,
                  frame.Bottom - BorderWidth};
    drawBevel(p, frame, BevelInner, BevelWidth, palette());
    // The caption is drawn before the picture, so a picture over the middle covers it.
    if (!FCaption.isEmpty()) {
        const int align = FAlignment == taLeftJustify    ? Qt::AlignLeft
                          : FAlignment == taRightJustify ? Qt::AlignRight
                                                         : Qt::AlignHCenter;
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(toQRect(frame), align | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
    }
    TRect dest, source;
    bool scaled = false;
    if (!PicturePlacement(dest, source, scaled)) {
        return;
    }
    const bool keyedBitmap = FTransparent && FIsBitmap;
    const QImage image = keyedBitmap ? keyed(FPicture, FTransparentColor, colour) : FPicture;
    // Scaled images and non-bitmap graphics are smoothed; an unscaled bitmap is drawn pixel for
    // pixel.
    p.setRenderHint(QPainter::SmoothPixmapTransform, scaled || !FIsBitmap);
    if (scaled || !FIsBitmap) {
        // Scaled, or a graphic that is not a bitmap: all of it into the
        // rectangle (squeezed when it is larger than the area).
        p.drawImage(toQRect(dest), image);
    } else {
        // An unscaled bitmap draws only the part of the source that fits, so a larger one is
        // cropped rather than squeezed.
        p.drawImage(toQRect(dest), image, toQRect(source));
    }
}
