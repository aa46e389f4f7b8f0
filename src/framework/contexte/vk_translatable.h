#pragma once

#include <QList>
#include <QString>

class QObject;
class QWidget;

// The one place that knows which Qt property stands for a component's Caption
// and Hint, so that translation and export reach every kind of control by
// name:
//   Caption: "title" of menus and group boxes, "windowTitle" of dock
//            widgets, "text" of labels, buttons, actions and our own
//            controls; text editors have no caption (their text is data).
//            A label given a caption shows it as plain text.
//   Hint:    "toolTip" (for an action only one set explicitly, not the one
//            Qt derives from its text).
namespace vkTranslatable {

bool HasCaption(const QObject* component);
QString Caption(const QObject* component);
void SetCaption(QObject* component, const QString& caption);

bool HasHint(const QObject* component);
QString Hint(const QObject* component);
void SetHint(QObject* component, const QString& hint);

// Every component of a form, depth first in creation order, the form itself
// excluded; Qt's internal parts (names beginning with "qt_") are skipped with
// everything inside them, except what a scroll area's viewport holds.
QList<QObject*> Components(const QWidget* form);

} // namespace vkTranslatable
