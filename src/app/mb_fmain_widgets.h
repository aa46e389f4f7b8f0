#pragma once

// The main window's own widgets: the splitter's width, the toolbar's panels
// and the palette list.
#include "mb_fmain_internal.h"

#include <QComboBox>
#include <QIcon>
#include <QLayout>
#include <QProxyStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWidget>

#include <algorithm>
#include <vector>

// The splitter between the view and the docked toolbar is the main window's
// dock separator; this gives it its width.
class TSplitterStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_DockWidgetSeparatorExtent) {
            return kSplitterWidth;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The toolbar panel: 110 wide unless the user drags the splitter, and at
// least 86 x 431, or as high as its rows need. In a lower window it scrolls
// (see _pnToolbarScroll).
class TToolbarPanel : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return QSize(kToolbarWidth, std::max(459, RowsHeight())); }
    QSize minimumSizeHint() const override { return QSize(86, std::max(431, RowsHeight())); }

private:
    int RowsHeight() const { return layout() != nullptr ? layout()->minimumSize().height() : 0; }
};

// A panel whose children keep their designed place: each one is anchored
// to the left edge, to the right edge or to both (then it widens with the
// panel).
class TAnchoredPanel : public QWidget {
public:
    TAnchoredPanel(int designWidth, QWidget* parent) : QWidget(parent), DesignWidth(designWidth) {}

    void Place(QWidget* child, int left, int top, int width, int height, bool anchorLeft,
               bool anchorRight) {
        child->setParent(this);
        Anchors.push_back({child, QRect(left, top, width, height), anchorLeft, anchorRight});
        Arrange();
    }

protected:
    void resizeEvent(QResizeEvent*) override { Arrange(); }

private:
    struct TAnchor {
        QWidget* Child;
        QRect Design;
        bool Left;
        bool Right;
    };

    void Arrange() {
        const int grow = width() - DesignWidth;
        for (const TAnchor& a : Anchors) {
            QRect r = a.Design;
            if (a.Left && a.Right) {
                r.setWidth(std::max(1, r.width() + grow));
            } else if (a.Right) {
                r.moveLeft(r.left() + grow);
            }
            a.Child->setGeometry(r);
        }
    }

    int DesignWidth;
    std::vector<TAnchor> Anchors;
};

// The palette list: in the open list each name has its colour strip beside
// it; the closed box gives the whole narrow width to the name and shows the
// strip as a thin band under it.
class TPaletteCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QIcon icon = option.currentIcon;
        option.currentIcon = QIcon();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        if (!icon.isNull()) {
            const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, this);
            const QRect band(field.left() + 1, field.bottom() - 2, field.width() - 2, 3);
            painter.drawPixmap(band, icon.pixmap(iconSize()));
        }
    }
};
