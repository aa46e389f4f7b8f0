/*
 * Maps each kind of Qt control to the property that holds its caption and its hint, and walks a
 * form's object tree to list the controls these apply to. captionProperty is the single decision
 * point: HasCaption, Caption and SetCaption all go through it, so a control either has no caption
 * or reads and writes one and the same property. Hints use the tool tip of widgets and actions.
 * Components gathers the objects through collect, and the caller passes each one to these
 * accessors.
 */
#include "vk_translatable.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace vkTranslatable {

namespace {

// Controls whose text is user data; they must be ruled out before the generic "text" check, since
// a line edit, for one, has a writable string "text" property.
bool isTextEditor(const QObject* o) {
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QTextEdit*>(o) ||
           qobject_cast<const QPlainTextEdit*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           qobject_cast<const QComboBox*>(o);
}

// The checks run in order: editors first, then the types whose caption lives under another name,
// and only then any writable QString "text" property, which reaches labels, buttons, actions and
// any control declaring such a property. Null gets no caption.
const char* captionProperty(const QObject* o) {
    if (!o || isTextEditor(o)) {
        return nullptr;
    }
    if (qobject_cast<const QMenu*>(o) || qobject_cast<const QGroupBox*>(o)) {
        return "title";
    }
    if (qobject_cast<const QDockWidget*>(o)) {
        return "windowTitle";
    }
    const QMetaObject* mo = o->metaObject();
    const int index = mo->indexOfProperty("text");
    if (index >= 0) {
        const QMetaProperty p = mo->property(index);
        if (p.isWritable() && p.metaType().id() == QMetaType::QString) {
            return "text";
        }
    }
    return nullptr;
}

// What QAction::toolTip() returns when no tool tip was set.
QString strippedText(QString s) {
    s.remove(QStringLiteral("..."));
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('&')) {
            s.remove(i, 1);
        }
    }
    return s.trimmed();
}

// A scroll area's viewport is one of Qt's parts, but what it shows is the
// form's own.
bool isScrolledContent(const QObject* parent, const QObject* child) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent);
    return area && child == area->viewport();
}

// Appends depth first in child order. A child whose name starts with "qt_" is dropped along with
// its subtree. A scroll area's viewport is not listed itself, but its children are walked as if
// they were the area's own.
void collect(const QObject* parent, QList<QObject*>& out) {
    for (QObject* child : parent->children()) {
        if (isScrolledContent(parent, child)) {
            collect(child, out);
            continue;
        }
        if (child->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        out.append(child);
        collect(child, out);
    }
}

} // namespace

bool HasCaption(const QObject* component) {
    return captionProperty(component) != nullptr;
}

QString Caption(const QObject* component) {
    const char* name = captionProperty(component);
    return name ? component->property(name).toString() : QString();
}

void SetCaption(QObject* component, const QString& caption) {
    // A caption list is outside text: a label shows it as written, never as
    // HTML.
    if (auto* label = qobject_cast<QLabel*>(component)) {
        label->setTextFormat(Qt::PlainText);
    }
    if (const char* name = captionProperty(component)) {
        component->setProperty(name, caption);
    }
}

bool HasHint(const QObject* component) {
    return qobject_cast<const QWidget*>(component) || qobject_cast<const QAction*>(component);
}

QString Hint(const QObject* component) {
    if (const auto* action = qobject_cast<const QAction*>(component)) {
        const QString tip = action->toolTip();
        // When no tool tip was set, Qt derives one from the action's text without "..." and '&',
        // and that derived value counts as no hint. So an action with text "&Open..." and tool tip
        // "Open" reports an empty hint.
        return tip == strippedText(action->text()) ? QString() : tip;
    }
    if (const auto* widget = qobject_cast<const QWidget*>(component)) {
        return widget->toolTip();
    }
    return QString();
}

void SetHint(QObject* component, const QString& hint) {
    if (auto* action = qobject_cast<QAction*>(component)) {
        action->setToolTip(hint);
    } else if (auto* widget = qobject_cast<QWidget*>(component)) {
        widget->setToolTip(hint);
    }
}

QList<QObject*> Components(const QWidget* form) {
    QList<QObject*> out;
    if (form) {
        collect(form, out);
    }
    return out;
}

} // namespace vkTranslatable
