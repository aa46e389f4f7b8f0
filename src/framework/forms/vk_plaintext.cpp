#include "vk_plaintext.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

QMessageBox::StandardButton vkMessageBox(QMessageBox::Icon icon, const QString& title,
                                         const QString& text, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton,
                                         QWidget* parent) {
    QMessageBox box(icon, title, text, buttons, parent ? parent : QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(defaultButton);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString vkPlainToRich(const QString& text) {
    // Escaped and wrapped in a paragraph: Qt sees rich text whose only
    // content is the characters of text.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

bool TvkPlainToolTips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    // A menu's tips are those of its items, which it shows itself; none of
    // the program's menus shows them.
    if (qobject_cast<QMenu*>(widget) || widget->toolTip().isEmpty()) {
        return false;
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), vkPlainToRich(widget->toolTip()), widget, QRect(),
                       widget->toolTipDuration());
    return true;
}
