/*
 * Keeps the program's forms in a creation-ordered list of guarded pointers and derives each form's
 * key from its class name. TvkForm adds itself on construction and removes itself on destruction.
 * vkForms skips entries whose widget is already gone.
 */
#include "vk_form.h"

#include <QMetaObject>

static QList<QPointer<QWidget>>& formList() {
    static QList<QPointer<QWidget>> forms;
    return forms;
}

QList<QWidget*> vkForms() {
    QList<QWidget*> result;
    for (const QPointer<QWidget>& form : formList()) {
        if (form) {
            result.append(form.data());
        }
    }
    return result;
}

void vkRegisterForm(QWidget* form) {
    if (form && !formList().contains(form)) {
        formList().append(form);
    }
}

void vkUnregisterForm(QWidget* form) {
    // Also drops every entry whose widget was destroyed without unregistering.
    formList().removeIf([form](const QPointer<QWidget>& p) { return p.isNull() || p == form; });
}

QString vkFormKey(const QObject* form) {
    if (!form) {
        return QString();
    }
    return QString::fromLatin1(form->metaObject()->className()).mid(1);
}

TvkForm::TvkForm(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
    vkRegisterForm(this);
}

TvkForm::~TvkForm() {
    vkUnregisterForm(this);
}
