/*
 * Skins a form's popup menus through one shared proxy style. Apply creates the style on first use
 * and hands it, with the skin font and a left contents margin, to each QMenu below the owner. The
 * style reads colours, fonts and widths from the skin while painting, so most field changes show
 * at the next repaint. Font and the side-bar margin are set on a menu only when it is skinned, so
 * changing them needs another Apply. Skinned menus are held through QPointer, so menus deleted
 * since are skipped when the skin is switched off or destroyed.
 */
#include "vk_xpmenu.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

// Draws the skinned menus; reads its settings from the skin that owns it.
class TvkXPMenuStyle : public QProxyStyle {
public:
    // No base style is given, so QProxyStyle falls back to the application style. The skin must
    // outlive this style, and its destructor deletes it.
    explicit TvkXPMenuStyle(const TvkXPMenu* skin) : QProxyStyle(nullptr), Skin(skin) {}

    // The 1-pixel panel width matches the single frame line drawn for PE_FrameMenu. The room for
    // the side bar comes from contents margins set in Skin, not from PM_MenuHMargin.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
        case PM_MenuPanelWidth:
            return 1;
        case PM_MenuHMargin:
            return 0;
        case PM_MenuVMargin:
            return 1;
        case PM_SmallIconSize:
            return 16;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    // Item width is IconWidth + 32, plus the caption without '&' marks, plus 16 and the shortcut
    // text after a tab. With IconWidth 24, a 40-pixel caption and no shortcut this gives 96,
    // unless Qt's proposed width is larger. Height is the font height plus 8, at least 22.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type != CT_MenuItem) {
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        }
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->menuItemType == QStyleOptionMenuItem::Separator) {
            return QSize(size.width(), 5);
        }
        const QFontMetrics fm(item ? item->font : Skin->Font);
        QString text = item ? item->text : QString();
        int width = Skin->IconWidth + 8 + 24; // icon column, gap, arrow room
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            width += fm.horizontalAdvance(text.mid(tab + 1)) + 16;
            text = text.left(tab);
        }
        width += fm.horizontalAdvance(QString(text).remove(QLatin1Char('&')));
        return QSize(std::max(width, size.width()), std::max(22, fm.height() + 8));
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelMenu) {
            painter->fillRect(option->rect, Skin->Color);
            return;
        }
        if (element == PE_FrameMenu) {
            painter->setPen(Skin->Color.darker(160));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // The empty area covers the margin Skin leaves on the left of top-level popups, so the
        // side bar is painted here, inside the 1-pixel frame and over the menu's full height.
        if (element == CE_MenuEmptyArea) {
            // The empty area includes the margin that holds the side bar.
            painter->fillRect(option->rect, Skin->Color);
            const auto* menu = qobject_cast<const QMenu*>(widget);
            if (menu && TvkXPMenu::IsTopLevelPopup(menu)) {
                const int fw = pixelMetric(PM_MenuPanelWidth, option, widget);
                DrawSideBar(painter,
                            QRect(fw, fw, Skin->SideBarWidth(), widget->height() - 2 * fw));
            }
            return;
        }
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        const QRect r = item->rect;
        const QRect iconColumn(r.left(), r.top(), Skin->IconWidth, r.height());
        painter->fillRect(r, Skin->Color);
        painter->fillRect(iconColumn, Skin->IconBackColor);
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            const int y = r.center().y();
            painter->setPen(Skin->SeparatorColor.darker(130));
            painter->drawLine(r.left() + Skin->IconWidth + 6, y, r.right() - 2, y);
            painter->restore();
            return;
        }
        // A disabled item is never treated as selected, so it gets neither the highlight nor the
        // selected font colour.
        const bool enabled = item->state & State_Enabled;
        const bool selected = enabled && (item->state & State_Selected);
        if (selected && Skin->DrawSelect) {
            QColor fill = Skin->SelectColor;
            // The highlight is one third SelectColor and two thirds the menu colour: SelectColor
            // (0,0,255) on a menu of (240,240,240) gives (160,160,245).
            fill = QColor((fill.red() + 2 * Skin->Color.red()) / 3,
                          (fill.green() + 2 * Skin->Color.green()) / 3,
                          (fill.blue() + 2 * Skin->Color.blue()) / 3);
            painter->fillRect(r.adjusted(1, 0, -1, 0), fill);
            painter->setPen(Skin->SelectBorderColor);
            painter->drawRect(r.adjusted(1, 0, -2, -1));
        }
        // A checked item shows a 16-pixel box, tinted with CheckedColor at alpha 60, in the icon
        // column instead of its icon: a dot for exclusive items and a tick for the rest.
        if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
            const QRect box = QRect(0, 0, 16, 16);
            QRect mark = box;
            mark.moveCenter(iconColumn.center());
            painter->setPen(Skin->CheckedColor);
            painter->setBrush(QColor(Skin->CheckedColor.red(), Skin->CheckedColor.green(),
                                     Skin->CheckedColor.blue(), 60));
            painter->drawRect(mark.adjusted(0, 0, -1, -1));
            painter->setRenderHint(QPainter::Antialiasing);
            QPen pen(Skin->CheckedColor, 2);
            painter->setPen(pen);
            if (item->checkType == QStyleOptionMenuItem::Exclusive) {
                painter->setBrush(Skin->CheckedColor);
                painter->drawEllipse(mark.center(), 3, 3);
            } else {
                const QPointF c = mark.center();
                painter->drawPolyline(
                    QPolygonF{c + QPointF(-4, 0), c + QPointF(-1, 3), c + QPointF(4, -3)});
            }
            painter->setRenderHint(QPainter::Antialiasing, false);
        } else if (!item->icon.isNull()) {
            // Icons are drawn at 16 pixels, centred in the icon column, and use the Disabled mode
            // when the item is disabled.
            const QPixmap pix = item->icon.pixmap(16, enabled ? QIcon::Normal : QIcon::Disabled);
            QRect target(0, 0, 16, 16);
            target.moveCenter(iconColumn.center());
            painter->drawPixmap(target, pix);
        }
        const QColor textColour = !enabled   ? Skin->DisabledColor
                                  : selected ? Skin->SelectFontColor
                                             : Skin->FontColor;
        painter->setPen(textColour);
        painter->setFont(item->font);
        QString text = item->text;
        QString shortcut;
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            shortcut = text.mid(tab + 1);
            text = text.left(tab);
        }
        // The text starts 8 pixels past the icon column and stops 20 before the right edge, which
        // keeps the submenu arrow at r.right() - 9 clear of shortcuts.
        const QRect textRect = r.adjusted(Skin->IconWidth + 8, 0, -20, 0);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text);
        if (!shortcut.isEmpty()) {
            painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignRight, shortcut);
        }
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
            const int cx = r.right() - 9, cy = r.center().y();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(textColour);
            painter->setPen(Qt::NoPen);
            painter->drawPolygon(
                QPolygon{QPoint(cx - 2, cy - 4), QPoint(cx + 2, cy), QPoint(cx - 2, cy + 4)});
        }
        painter->restore();
    }

private:
    // Fills the bar with a darker menu-bar colour, puts the picture centred at its top and the
    // caption below it. The caption is shortened with an ellipsis to fit the room between the
    // picture and the bar's bottom.
    void DrawSideBar(QPainter* painter, const QRect& bar) const {
        painter->save();
        painter->fillRect(bar, Skin->MenuBarColor.darker(115));
        int top = bar.top() + 2;
        if (!Skin->BarPicture.isNull()) {
            QImage picture = Skin->BarPicture;
            // Each pixel equal to the key colour becomes fully transparent. The work is done on a
            // converted local image, so BarPicture itself keeps its pixels.
            if (Skin->BarTransparent) {
                // The bottom-left pixel's colour is the picture's background.
                picture = picture.convertToFormat(QImage::Format_ARGB32);
                const QRgb key = picture.pixel(0, picture.height() - 1);
                for (int y = 0; y < picture.height(); ++y) {
                    for (int x = 0; x < picture.width(); ++x) {
                        if (picture.pixel(x, y) == key) {
                            picture.setPixel(x, y, qRgba(0, 0, 0, 0));
                        }
                    }
                }
            }
            const int left = bar.left() + (bar.width() - picture.width()) / 2;
            painter->drawImage(QPoint(left, top), picture);
            top += picture.height() + 4;
        }
        if (!Skin->BarCaption.isEmpty()) {
            painter->setFont(Skin->BarFont);
            painter->setPen(Skin->FontColor);
            const QFontMetrics fm(Skin->BarFont);
            // Bottom to top: turned a quarter to the left, starting at the
            // bottom of the bar.
            painter->translate(bar.left() + (bar.width() + fm.ascent() - fm.descent()) / 2,
                               bar.bottom() - 6);
            // After rotate(-90) the x axis points up the bar, so the caption runs from 6 pixels
            // above the bottom toward the picture. The translation's x centres the glyphs'
            // ascent-to-descent band across the bar.
            painter->rotate(-90);
            const int room = bar.bottom() - 6 - top;
            painter->drawText(QPoint(0, 0), fm.elidedText(Skin->BarCaption, Qt::ElideRight, room));
        }
        painter->restore();
    }

    const TvkXPMenu* Skin;
};

// Colours start from the application palette: the button colour for backgrounds, highlight for
// selection and checks, and window text for fonts.
TvkXPMenu::TvkXPMenu(QWidget* owner) : QObject(owner), FOwner(owner) {
    const QPalette pal = QApplication::palette();
    Color = IconBackColor = MenuBarColor = SeparatorColor = pal.color(QPalette::Button);
    SelectColor = SelectBorderColor = CheckedColor = pal.color(QPalette::Highlight);
    SelectFontColor = FontColor = pal.color(QPalette::WindowText);
    DisabledColor = pal.color(QPalette::Disabled, QPalette::WindowText);
    Font = QFont(QStringLiteral("Tahoma"));
    Font.setPixelSize(11);
    BarFont = QFont(QStringLiteral("Tahoma"));
    BarFont.setPixelSize(19);
    BarFont.setBold(true);
}

// Menus still alive are returned to the application style before the shared style is deleted, so
// no menu keeps a pointer to it.
TvkXPMenu::~TvkXPMenu() {
    for (const QPointer<QMenu>& menu : FSkinned) {
        if (menu) {
            Unskin(menu);
        }
    }
    delete FStyle;
}

// A popup whose parent widget is not a menu (a form or nothing) is top level, while submenus have
// a QMenu parent. Null gives false.
bool TvkXPMenu::IsTopLevelPopup(const QMenu* menu) {
    return menu && !qobject_cast<const QMenu*>(menu->parentWidget());
}

// Switching off unskins the living menus and forgets them all, but keeps the style for the next
// Apply. Switching on skins the owner's current menus.
void TvkXPMenu::SetActive(bool value) {
    if (value == FActive) {
        return;
    }
    FActive = value;
    if (FActive) {
        Apply();
        return;
    }
    for (const QPointer<QMenu>& menu : FSkinned) {
        if (menu) {
            Unskin(menu);
        }
    }
    FSkinned.clear();
}

// Does nothing while inactive or once the owner is gone. Menus skinned before are skinned again,
// which refreshes their font and side-bar margin; the contains check in Skin keeps them from being
// listed twice.
void TvkXPMenu::Apply() {
    if (!FActive || !FOwner) {
        return;
    }
    if (!FStyle) {
        FStyle = new TvkXPMenuStyle(this);
    }
    for (QMenu* menu : FOwner->findChildren<QMenu*>()) {
        Skin(menu);
    }
}

void TvkXPMenu::Skin(QMenu* menu) {
    if (!FSkinned.contains(menu)) {
        FSkinned.append(menu);
    }
    menu->setStyle(FStyle);
    menu->setFont(Font);
    // Only top-level popups get the left margin, which pushes their items to the right of the side
    // bar painted in CE_MenuEmptyArea.
    const int bar = IsTopLevelPopup(menu) ? SideBarWidth() : 0;
    menu->setContentsMargins(bar, 0, 0, 0);
}

// Undoes what Skin set: application style, default font and no margins. The menu stays in
// FSkinned.
void TvkXPMenu::Unskin(QMenu* menu) {
    menu->setStyle(nullptr);
    menu->setFont(QFont());
    menu->setContentsMargins(0, 0, 0, 0);
}
