/*
 * Implements a painted label widget and a clickable link label built on it. Each visual setter
 * stores its value only when it changes, then repaints, resizes through AdjustBounds, or rebuilds
 * the mnemonic shortcut as that value needs. TextLayout is the shared core. With calcRect it only
 * measures, which AdjustBounds and AdjustTextRect use. Without it, it draws, which PaintLabel
 * reaches through the virtual DrawLabelText after filling the background, drawing the border and
 * placing the text rectangle. TvkLabelLink adds hover underlining, click detection and opening
 * prefix plus caption through the desktop services.
 */
#include "vk_label.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QShortcut>
#include <QUrl>

#include <cmath>
#include <cstdlib>
#include <numbers>

static QRect toQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

static TRect moved(TRect r, int dx, int dy) {
    return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

TvkCustomLabel::TvkCustomLabel(QWidget* parent) : QWidget(parent) {
    // Opaque: the label paints its whole area in its colour.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    resize(65, 17);
}

void TvkCustomLabel::SetCaption(const QString& caption) {
    if (caption == FCaption) {
        return;
    }
    FCaption = caption;
    update();
    // AdjustBounds runs after the store so the new text is measured. The shortcut follows because
    // its key comes from the caption's mnemonic.
    AdjustBounds();
    UpdateShortcut();
}

void TvkCustomLabel::SetAlignment(TAlignment value) {
    if (value != FAlignment) {
        FAlignment = value;
        update();
    }
}

void TvkCustomLabel::SetAutoSize(bool value) {
    if (value != FAutoSize) {
        FAutoSize = value;
        AdjustBounds();
    }
}

void TvkCustomLabel::SetLayout(TTextLayout value) {
    if (value != FLayout) {
        FLayout = value;
        update();
    }
}

void TvkCustomLabel::SetWordWrap(bool value) {
    if (value != FWordWrap) {
        FWordWrap = value;
        AdjustBounds();
        update();
    }
}

void TvkCustomLabel::SetShowAccelChar(bool value) {
    if (value != FShowAccelChar) {
        FShowAccelChar = value;
        update();
        UpdateShortcut();
    }
}

void TvkCustomLabel::SetOptions(TvkLabelOptions value) {
    if (value != FOptions) {
        FOptions = value;
        update();
    }
}

// Keeps only the magnitude and caps it at 127 so it fits a qint8: -200 is stored as 127, -3 as 3.
static qint8 shadowOffset(int value) {
    return static_cast<qint8>(std::min(std::abs(value), 127));
}

void TvkCustomLabel::SetShadowX(int value) {
    if (shadowOffset(value) != FShadowX) {
        FShadowX = shadowOffset(value);
        update();
    }
}

void TvkCustomLabel::SetShadowY(int value) {
    if (shadowOffset(value) != FShadowY) {
        FShadowY = shadowOffset(value);
        update();
    }
}

void TvkCustomLabel::SetBorderStyle(TvkBorderStyle value) {
    if (value != FBorderStyle) {
        FBorderStyle = value;
        update();
    }
}

void TvkCustomLabel::SetBorderWidth(int value) {
    if (value != FBorderWidth) {
        FBorderWidth = value;
        update();
    }
}

void TvkCustomLabel::SetRotation(int degrees) {
    if (degrees < -180 || degrees > 180) {
        return;
    }
    // Stored in tenths of a degree, so 45 becomes 450; values outside -180..180 returned above and
    // left the rotation unchanged.
    if (degrees * 10 != FRotation) {
        FRotation = degrees * 10;
        update();
    }
}

void TvkCustomLabel::SetWeight(int value) {
    if (value < 0 || value > 10) {
        return;
    }
    // Stored as a font weight, so 7 becomes 700; 0 makes PreparedFont keep the font's own weight.
    if (value * 100 != FWeight) {
        FWeight = value * 100;
        update();
    }
}

// Transparency is the absence of WA_OpaquePaintEvent; PaintLabel fills the background only when
// the label is opaque.
bool TvkCustomLabel::Transparent() const {
    return !testAttribute(Qt::WA_OpaquePaintEvent);
}

void TvkCustomLabel::SetTransparent(bool value) {
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    update();
}

void TvkCustomLabel::SetFocusControl(QWidget* control) {
    FFocusControl = control;
    UpdateShortcut();
}

// A shortcut exists only while accelerators are shown, a focus control is set and the caption
// holds a mnemonic; otherwise any earlier one is deleted. Once created it is kept, and only its
// key changes afterwards.
void TvkCustomLabel::UpdateShortcut() {
    const QKeySequence key =
        FShowAccelChar && FFocusControl ? QKeySequence::mnemonic(FCaption) : QKeySequence();
    if (key.isEmpty()) {
        delete FShortcut;
        FShortcut = nullptr;
        return;
    }
    if (!FShortcut) {
        FShortcut = new QShortcut(this);
        FShortcut->setContext(Qt::WindowShortcut);
        connect(FShortcut, &QShortcut::activated, this, [this] {
            // Focus moves only when both the label and its target are enabled and the target
            // accepts focus. Because FFocusControl is a QPointer, it reads null once the target is
            // destroyed.
            if (isEnabled() && FFocusControl && FFocusControl->isEnabled() &&
                FFocusControl->focusPolicy() != Qt::NoFocus) {
                FFocusControl->setFocus(Qt::ShortcutFocusReason);
            }
        });
    }
    FShortcut->setKey(key);
}

void TvkCustomLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A font change alters the measured size. An enabled change needs a repaint because disabled
    // text is drawn embossed.
    if (event->type() == QEvent::FontChange) {
        AdjustBounds();
    } else if (event->type() == QEvent::EnabledChange) {
        update();
    }
}

QFont TvkCustomLabel::PreparedFont() const {
    QFont f = font();
    if (FWeight > 0) {
        f.setWeight(static_cast<QFont::Weight>(FWeight));
    }
    return f;
}

int TvkCustomLabel::BaseFlags() const {
    return (FWordWrap ? Qt::TextWordWrap : 0) | Qt::TextExpandTabs;
}

void TvkCustomLabel::TextLayout(QPainter* painter, TRect& rect, bool calcRect, int flags) const {
    if (FRotation != 0) {
        // Rotated text is drawn as one line from an origin, so line breaking is turned off for
        // both measuring and drawing.
        flags |= Qt::TextSingleLine;
    }
    QString text = GetLabelText();
    // An empty caption, or a lone '&' that shows nothing when mnemonics are drawn, gets a space
    // when measuring so it still measures as a line of text.
    if (calcRect && (text.isEmpty() || (FShowAccelChar && text == QLatin1String("&")))) {
        text += QLatin1Char(' ');
    }
    // Each caption gets one space of padding on either side, in measuring and drawing alike; this
    // is where an auto-sized label's extra width comes from.
    text = QLatin1Char(' ') + text + QLatin1Char(' ');
    if (FShowAccelChar) {
        flags |= Qt::TextShowMnemonic;
    }
    const QFont f = PreparedFont();
    const QFontMetrics fm(f);

    // Measures text in r: the extent keeps r's top-left corner.
    auto measure = [&](const TRect& r) {
        // Measuring drops horizontal alignment so the extent starts at r's left edge. Without word
        // wrap the width is effectively unbounded, so lines never break.
        const int measureFlags = (flags & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft | Qt::AlignTop;
        const int width = (flags & Qt::TextWordWrap) ? std::max(0, r.Right - r.Left) : 100000;
        const QRect br = fm.boundingRect(QRect(r.Left, r.Top, width, 100000), measureFlags, text);
        return TRect{r.Left, r.Top, r.Left + br.width(), r.Top + br.height()};
    };
    const double angle = FRotation * std::numbers::pi / 1800.0;
    // Draws one pass; a rotated pass starts at the rotated origin of rect.
    auto pass = [&](const TRect& r, const QColor& colour) {
        painter->setPen(colour);
        if (FRotation == 0) {
            painter->drawText(toQRect(r), flags | Qt::AlignTop, text);
            return;
        }
        const int h = fm.height();
        // Half of the text height's vertical share at this angle. At 90 degrees with a height of
        // 16, sin is 1 and d is 8, so the origin is rect's left minus 8 and bottom minus 8. The
        // rotation's quadrant picks which corner of rect the text starts from.
        const int d = std::abs(static_cast<int>(std::trunc(std::sin(angle) * h)) / 2);
        QPoint origin;
        if (FRotation > 0 && FRotation <= 900) {
            origin = QPoint(rect.Left - d, rect.Bottom - h + d);
        } else if (FRotation > 900) {
            origin = QPoint(rect.Right - d, rect.Bottom - d);
        } else if (FRotation >= -900) {
            origin = QPoint(rect.Left, rect.Top);
        } else {
            origin = QPoint(rect.Right, rect.Top);
        }
        painter->save();
        painter->translate(origin);
        // The painter turns clockwise for a positive angle, so the sign is flipped to turn a
        // positive Rotation counter-clockwise.
        painter->rotate(-FRotation / 10.0);
        painter->drawText(QPoint(0, fm.ascent()), text);
        painter->restore();
    };

    const QPalette& pal = palette();
    if (!isEnabled()) {
        if (calcRect) {
            // Disabled text is drawn twice with a one-pixel offset, so the measured extent grows
            // by one pixel each way.
            TRect r = measure(rect);
            rect = TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1};
        } else {
            painter->setFont(f);
            pass(moved(rect, 1, 1), pal.color(QPalette::Active, QPalette::Light));
            pass(rect, pal.color(QPalette::Active, QPalette::Dark));
        }
    } else if (FOptions & loShadow) {
        if (calcRect) {
            TRect r = measure(rect);
            // The shadow pass reaches past the text by the shadow offsets, so the extent grows by
            // them.
            rect = TRect{r.Left, r.Top, r.Right + FShadowX, r.Bottom + FShadowY};
        } else {
            painter->setFont(f);
            const QColor shadow = pal.color(QPalette::Dark);
            const QColor own = pal.color(QPalette::WindowText);
            // Left-aligned text keeps its place and the shadow goes right and down. Right-aligned
            // text moves left by the offset so the shadow stays inside the right edge. Centred
            // text splits the horizontal offset: with ShadowX 5 the shadow moves 2 right and the
            // text 2 left.
            switch (FAlignment) {
            case taLeftJustify:
                pass(moved(rect, FShadowX, FShadowY), shadow);
                pass(rect, own);
                break;
            case taRightJustify:
                pass(moved(rect, 0, FShadowY), shadow);
                pass(moved(rect, -FShadowX, 0), own);
                break;
            case taCenter:
                pass(moved(rect, FShadowX / 2, FShadowY), shadow);
                pass(moved(rect, -(FShadowX / 2), 0), own);
                break;
            }
        }
    } else if (calcRect) {
        rect = measure(rect);
    } else {
        painter->setFont(f);
        pass(rect, pal.color(QPalette::WindowText));
    }
}

void TvkCustomLabel::DrawLabelText(QPainter* painter, TRect rect, int flags) {
    TextLayout(painter, rect, false, flags);
}

void TvkCustomLabel::DrawBorder(QPainter* painter, TRect& rect) const {
    QColor topLeft, bottomRight;
    switch (FBorderStyle) {
    case lbsNone:
        return;
    case lbsSingle:
        topLeft = bottomRight = Qt::black;
        break;
    case lbsSunken:
        topLeft = palette().color(QPalette::Dark);
        bottomRight = palette().color(QPalette::Light);
        break;
    case lbsRaise:
        topLeft = palette().color(QPalette::Light);
        bottomRight = palette().color(QPalette::Dark);
        break;
    }
    for (int i = 0; i < FBorderWidth; ++i) {
        const int l = rect.Left + i, t = rect.Top + i;
        const int r = rect.Right - 1 - i, b = rect.Bottom - 1 - i;
        // Stops once the rings meet in the middle, so a border wider than half the label draws no
        // overlapping lines.
        if (r < l || b < t) {
            break;
        }
        painter->fillRect(QRect(l, t, 1, b - t + 1), topLeft);
        painter->fillRect(QRect(l, t, r - l + 1, 1), topLeft);
        painter->fillRect(QRect(r, t, 1, b - t + 1), bottomRight);
        painter->fillRect(QRect(l, b, r - l + 1, 1), bottomRight);
    }
    // The rectangle shrinks by the full width even if the loop stopped early; lbsNone returned
    // before this and leaves rect untouched.
    rect = TRect{rect.Left + FBorderWidth, rect.Top + FBorderWidth, rect.Right - FBorderWidth,
                 rect.Bottom - FBorderWidth};
}

void TvkCustomLabel::AdjustTextRect(TRect& rect, int flags) const {
    TRect measured = rect;
    TextLayout(nullptr, measured, true, flags);
    // A rotated extent is scaled by the cosine of the angle: at 60 degrees a measured 80 by 20
    // becomes 40 by 10.
    const double c = FRotation != 0 ? std::cos(FRotation * std::numbers::pi / 1800.0) : 1.0;
    const int h = std::abs(static_cast<int>(std::trunc(c * (measured.Bottom - measured.Top))));
    const int w = std::abs(static_cast<int>(std::trunc(c * (measured.Right - measured.Left))));
    switch (FLayout) {
    case tlTop:
        rect.Bottom = rect.Top + h;
        break;
    case tlCenter: {
        // Centring trims both sides by half the slack: a height of 40 and a text height of 17 give
        // d 11, a box from 11 to 29.
        const int d = (rect.Bottom - rect.Top - h) / 2;
        rect.Top += d;
        rect.Bottom -= d;
        break;
    }
    case tlBottom:
        rect.Top = rect.Bottom - h;
        break;
    }
    switch (FAlignment) {
    case taLeftJustify:
        rect.Right = rect.Left + w;
        break;
    case taRightJustify:
        rect.Left = rect.Right - w;
        break;
    case taCenter: {
        const int d = (rect.Right - rect.Left - w) / 2;
        rect.Left += d;
        rect.Right -= d;
        break;
    }
    }
}

static int alignmentFlag(TAlignment a) {
    switch (a) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

TRect TvkCustomLabel::TextRect() const {
    TRect r{0, 0, width(), height()};
    // PaintLabel shrinks by the border width once in DrawBorder and once more after it, so this
    // reports the same area that is painted.
    if (FBorderStyle != lbsNone) {
        // Once for the frame, once more as the margin inside it.
        r = TRect{r.Left + 2 * FBorderWidth, r.Top + 2 * FBorderWidth, r.Right - 2 * FBorderWidth,
                  r.Bottom - 2 * FBorderWidth};
    }
    AdjustTextRect(r, BaseFlags() | alignmentFlag(FAlignment));
    return r;
}

void TvkCustomLabel::PaintLabel(QPainter* painter, TRect rect) {
    TRect r = rect;
    if (!Transparent()) {
        painter->fillRect(toQRect(r), palette().color(backgroundRole()));
    }
    painter->setBrush(Qt::NoBrush);
    DrawBorder(painter, r);
    if (FBorderStyle != lbsNone) {
        r = TRect{r.Left + FBorderWidth, r.Top + FBorderWidth, r.Right - FBorderWidth,
                  r.Bottom - FBorderWidth};
    }
    const int flags = BaseFlags() | alignmentFlag(FAlignment);
    AdjustTextRect(r, flags);
    DrawLabelText(painter, r, flags);
}

void TvkCustomLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintLabel(&painter, TRect{0, 0, width(), height()});
}

void TvkCustomLabel::AdjustBounds() {
    if (!FAutoSize) {
        return;
    }
    TRect r{0, 0, width(), height()};
    // Measured from the origin, so r.Right and r.Bottom are the wanted width and height.
    TextLayout(nullptr, r, true, BaseFlags());
    int left = x();
    if (FAlignment == taRightJustify) {
        // A right-aligned label keeps its right edge: a width of 65 measured at 40 moves the label
        // left by 25.
        left += width() - r.Right;
    }
    setGeometry(left, y(), r.Right, r.Bottom);
}

// ---------------------------------------------------------------- links

QString LinkPrefix(TLinkKind kind) {
    switch (kind) {
    case lkNone:
        return QString();
    case lkHttp:
        return QStringLiteral("http:\\\\");
    case lkFile:
        return QStringLiteral("file:");
    case lkMailTo:
        return QStringLiteral("mailto:");
    case lkFtp:
        return QStringLiteral("ftp:");
    case lkHttps:
        return QStringLiteral("https:");
    case lkGopher:
        return QStringLiteral("gopher:");
    case lkNntp:
        return QStringLiteral("nntp:");
    case lkProspero:
        return QStringLiteral("prospero:");
    case lkTelNet:
        return QStringLiteral("telnet:");
    case lkNews:
        return QStringLiteral("news:");
    case lkWais:
        return QStringLiteral("wais:");
    }
    return QString();
}

TvkLabelLink::TvkLabelLink(QWidget* parent) : TvkLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    setPalette(pal);
    // FontOver is built from the font at construction, so a later font change does not reach it
    // unless FontOver is set again.
    FontOver = font();
    FontOver.setUnderline(true);
}

QUrl TvkLabelLink::ShellTarget(const QString& target) {
    QString t = target;
    // The desktop shell of old took "http:\\host"; a URL wants slashes.
    static const QRegularExpression backslashScheme(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):\\\\\\\\"));
    // Matches a scheme followed by two literal backslashes and puts "//" in their place.
    t.replace(backslashScheme, QStringLiteral("\\1://"));
    const QUrl url(t, QUrl::StrictMode);
    // Only a valid URL whose scheme has two or more characters is used as written; anything else
    // goes through QUrl::fromUserInput.
    if (url.isValid() && url.scheme().size() > 1) {
        return url;
    }
    return QUrl::fromUserInput(t);
}

void TvkLabelLink::ExecuteLink() {
    QString prefix = LinkPrefix(LinkKind);
    QString link = Caption();
    // OnExecute gets both strings by reference and may rewrite them before they are joined and
    // opened.
    if (OnExecute) {
        OnExecute(this, prefix, link);
    }
    QDesktopServices::openUrl(ShellTarget(prefix + link));
}

void TvkLabelLink::enterEvent(QEnterEvent* event) {
    // The current font is saved on entry, so leaving restores whatever font was in use rather than
    // a fixed one.
    FontSaved = font();
    setFont(FontOver);
    TvkLabel::enterEvent(event);
}

void TvkLabelLink::leaveEvent(QEvent* event) {
    setFont(FontSaved);
    TvkLabel::leaveEvent(event);
}

void TvkLabelLink::mousePressEvent(QMouseEvent* event) {
    FPressed = event->button() == Qt::LeftButton;
    TvkLabel::mousePressEvent(event);
}

void TvkLabelLink::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press and a left release inside the label. FPressed is cleared either
    // way, so a later release with no press is not a click.
    const bool click = FPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    FPressed = false;
    TvkLabel::mouseReleaseEvent(event);
    if (click) {
        // clicked is emitted before the link is opened.
        emit clicked();
        ExecuteLink();
    }
}
