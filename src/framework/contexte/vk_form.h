#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// What a close handler decides: caNone keeps the window open.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

// The forms of the program: every window that the translation reaches and
// that keeps its placement. Forms register themselves on construction and
// leave the list on destruction; the list keeps creation order, which is the
// order of translation and export.
QList<QWidget*> vkForms();
void vkRegisterForm(QWidget* form);
void vkUnregisterForm(QWidget* form);

// A form's key: its class name without the first character ("TFrmMandelBrot"
// gives "FrmMandelBrot"). Every form class therefore declares Q_OBJECT.
QString vkFormKey(const QObject* form);

// The framework's main-window form. Adds the translation callback and an
// optional name for the placement section.
class TvkForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TvkForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TvkForm() override;

    // Called by the translation after this form's texts have been replaced.
    std::function<void(QObject* sender)> OnTranslated;
    // Replaces the class-name rule for the placement section when not empty.
    QString SettingsName;
};

// Builds a form the way a form description would: the constructor creates
// every named component, then the creation handler runs (where the virtual
// calls reach the most derived class). Use it for every form with a
// FormCreate handler.
template <typename TForm, typename... Args> TForm* CreateForm(Args&&... args) {
    auto* form = new TForm(std::forward<Args>(args)...);
    form->FormCreate(form);
    return form;
}
