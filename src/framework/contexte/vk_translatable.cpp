#include "vk_translatable.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace vkTranslatable {

namespace {

bool isTextEditor(const QObject* o) {
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QTextEdit*>(o) ||
           qobject_cast<const QPlainTextEdit*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           qobject_cast<const QComboBox*>(o);
}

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

void collect(const QObject* parent, QList<QObject*>& out) {
    for (QObject* child : parent->children()) {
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
