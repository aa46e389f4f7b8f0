#pragma once

#include "vk_fbasedialog.h"

#include <QStringList>

class QPlainTextEdit;

// A dialog that edits a list of lines in a plain text editor.
class TFrmEditMemo : public TFrmBaseDialog {
    Q_OBJECT
public:
    explicit TFrmEditMemo(QWidget* parent = nullptr);

    QPlainTextEdit* Memo;

    QStringList Lines() const;
    void SetLines(const QStringList& lines);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Shows strings for editing under title ("Edit" when empty). With OK the
// edited lines replace strings and the result is true; otherwise strings is
// left as it was.
bool EditStrings(QStringList& strings, const QString& title);
