// Text from outside the program is shown as written, never as HTML: a file
// name or a caption list holding "<img src=/dev/zero>" must not make Qt load
// that "image" (it reads /dev/zero without end). Each case first shows a
// harmless tag and stops there when it is taken for HTML, so that a
// regression fails instead of exhausting the memory.
#include "dspaintbox.h"
#include "mandelbrot_str.h"
#include "mb_application.h"
#include "mb_filedialog.h"
#include "vk_label.h"
#include "vk_translatable.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <functional>

namespace {

// What a text shows once Qt has decided whether it is rich text.
QString Rendered(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Runs inspect on the next message box that opens, then closes it.
void OnNextMessageBox(std::function<void(QMessageBox&)> inspect) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            inspect(*box);
            box->done(QMessageBox::Ok);
        }
    });
    poll->start();
}

class OutsideText : public MainWindow {
protected:
    QTemporaryDir files;
};

TEST_F(OutsideText, AFileNameInAnErrorBoxIsShownAsWritten) {
    ASSERT_TRUE(files.isValid());
    Open();
    const TvkErrorHandler collector = vkSetErrorHandler(ShowErrorBox);
    for (const QString& hostile :
         {QStringLiteral("<b>bold</b>.mbf"), QStringLiteral("<img src=/dev/zero>.mbf")}) {
        // A folder of that name: it exists, and reading it as a recording
        // fails with a message that names it.
        const QString path = files.filePath(hostile);
        ASSERT_TRUE(QDir().mkpath(path));
        TFileDialog::OnExecute = [&](TFileDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        bool shown = false;
        Qt::TextFormat format = Qt::AutoText;
        QString text;
        OnNextMessageBox([&](QMessageBox& box) {
            shown = true;
            format = box.textFormat();
            text = box.text();
        });
        form->cmOpenRecording->trigger();
        TFileDialog::OnExecute = nullptr;
        ASSERT_TRUE(shown);
        ASSERT_EQ(format, Qt::PlainText) << text.toStdString();
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
    }
    vkSetErrorHandler(collector);
}

TEST_F(OutsideText, HintsOfACaptionListAreShownAsWritten) {
    const QString folder = languages.filePath(QStringLiteral("Languages/Hostile"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile list(QDir(folder).filePath(QStringLiteral("CaptionList.txt")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("FrmMandelBrot._lbSize.Hint=<b>bold</b>\r\n"
               "FrmMandelBrot._lbXmin.Hint=<img src=/dev/zero>\r\n"
               "FrmMandelBrot.cbMaxIterAuto.Caption=<img src=/dev/zero>\r\n"
               "strings.9=<img src=/dev/zero>\r\n");
    list.close();
    Open();
    GlobalLanguage->ListLanguages(GlobalLanguage->Languages);
    GlobalLanguage->SetLanguageIndex(GlobalLanguage->Languages.indexOf(QStringLiteral("Hostile")));
    ASSERT_EQ(vkTranslatable::Hint(form->_lbSize), QStringLiteral("<b>bold</b>"));

    auto shownTip = [&](QWidget* widget) {
        const QPoint at(2, 2);
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        const QString tip = QToolTip::text();
        QToolTip::hideText();
        return Rendered(tip);
    };
    ASSERT_EQ(shownTip(form->_lbSize), QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(shownTip(form->_lbXmin), QStringLiteral("<img src=/dev/zero>"));
    // The frame-count hint is built from the caption list's strings.
    form->DSMandel.Start();
    WaitPicture();
    EXPECT_TRUE(shownTip(form->_lbFrameCount).startsWith(QStringLiteral("<img src=/dev/zero> : ")))
        << shownTip(form->_lbFrameCount).toStdString();
    EXPECT_EQ(form->cbMaxIterAuto->text(), QStringLiteral("<img src=/dev/zero>"));
    GlobalLanguage->SetLanguageIndex(0);
}

} // namespace
