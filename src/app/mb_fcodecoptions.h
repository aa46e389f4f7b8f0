#pragma once

#include "compressoroptions.h"
#include "vk_fbasedialog.h"

#include <QList>

class QComboBox;
class QLabel;
class QScrollArea;

// The chosen encoder's own options: one row per option with its name (the
// encoder's description as hint) and its value, chosen from the known values
// or typed. OK keeps the changed values when the encoder accepts all of them;
// a refused value is reported and the dialog stays open.
class TFrmCodecOptions : public TFrmBaseDialog {
    Q_OBJECT
public:
    explicit TFrmCodecOptions(QWidget* parent = nullptr);

    // Shows the options of the model; the edited values go back into it.
    void SetOptions(const TCompressorOptions& options);
    const TCompressorOptions& Options() const { return FOptions; }

    QLabel* _lbEncoder;
    QScrollArea* sbOptions;
    // One editor per option, in the model's order (unnamed: the options are
    // the encoder's, not texts to translate).
    QList<QComboBox*> Editors;

    // Applies the edited values to a copy of the model; true when every
    // value was accepted (the model then holds them).
    bool ApplyEditors();
    void BtOKClick(QObject* sender);

    // The dialog for the writer's configuration hook: true when the user
    // kept the result.
    static bool Execute(QObject* parent, TCompressorOptions& options);

private:
    TCompressorOptions FOptions;
};
