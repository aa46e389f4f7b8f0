// The recording, image and movie commands of the main window and the movie
// parameters dialog, on the offscreen platform with temporary settings,
// recording folder and files. The file dialogs are answered through their
// stand-in; modal dialogs are answered from a timer while they run.
#include "dsnumbers.h"
#include "mandelbrot_str.h"
#include "mb_captions.h"
#include "mb_fcodec.h"
#include "mb_fcodecoptions.h"
#include "mb_filedialog.h"
#include "mb_fmain.h"
#include "mb_recordingfolder.h"
#include "vk_contexte.h"
#include "vk_dlgeditmemo.h"
#include "vk_error.h"
#include "vk_framework.h"
#include "vk_language.h"
#include "vk_stringlist.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// Time limit in milliseconds for the waits on window activation, rendering and movie writing; two
// minutes leaves room for slow offscreen runs.
constexpr int kWait = 120000;

// Runs act on the next modal dialog as soon as it is shown.
void WhenModal(std::function<void(QWidget*)> act) {
    // The timer has no parent and deletes itself once it has acted. It must be started before the
    // action that opens the dialog, because exec() blocks; the dialog's own event loop then
    // delivers the timeouts every 10 ms.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The lambda holds act by value, so the callback outlives this call. Requiring isVisible means
    // act never runs against a dialog that is modal but not yet on screen.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
            // The timer is stopped before act runs, so it acts only once. A second modal dialog
            // opened by act is not caught by this timer. deleteLater defers the deletion until the
            // timeout slot has returned.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// A file that cannot be opened yields an empty list. One trailing CRLF is dropped before
// splitting, so "a\r\nb\r\n" gives {"a","b"} rather than a third empty entry. An empty file still
// gives one empty string.
QStringList ReadLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text = QString::fromLatin1(f.readAll());
    if (text.endsWith(QStringLiteral("\r\n"))) {
        text.chop(2);
    }
    return text.split(QStringLiteral("\r\n"));
}

// ASSERT_TRUE in a void helper only returns from the helper. The calling test goes on, with the
// failure already recorded.
void WriteText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What ffprobe reads of a movie's video stream ("key=value" lines).
QString Probe(const QString& movie) {
    // -count_frames makes ffprobe decode the whole stream so that nb_read_frames is filled in.
    // "default=nw=1" prints bare key=value lines without section wrappers, which the tests search
    // with contains().
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                 QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,width,height,r_frame_rate,nb_read_frames"),
                 QStringLiteral("-of"), QStringLiteral("default=nw=1"), movie});
    // On a timeout, on a failure to start or on a non-zero exit, the returned text begins with
    // "ffprobe failed:". The tests' contains() checks then fail and print that text with ffprobe's
    // error output.
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        return QStringLiteral("ffprobe failed: ") +
               QString::fromLocal8Bit(probe.readAllStandardError());
    }
    return QString::fromLocal8Bit(probe.readAllStandardOutput());
}

// Each test gets fresh temporary folders for settings, languages and the files it writes. Error
// messages are collected instead of shown, and TearDown fails any test that leaves one in the
// list. Tests that provoke an error must therefore clear it.
class Commands : public ::testing::Test {
protected:
    QTemporaryDir config;
    QTemporaryDir languages;
    QTemporaryDir files;
    // Constructed in SetUp with the settings folder and destroyed last in TearDown, after the
    // form.
    std::unique_ptr<TvkFramework> framework;
    std::unique_ptr<TFrmMandelBrot> form;
    QStringList errors;
    // The handler in place before SetUp installed the collecting one; TearDown puts it back.
    TvkErrorHandler previousHandler;
    // What the file dialog stand-in was shown, and what it answers.
    QList<TFileDialog> shown;
    // Answers are taken front first; once the list is exhausted every further dialog is cancelled.
    QStringList answers; // one per dialog; empty string: the user cancels

    void SetUp() override {
        // A failed ASSERT in SetUp stops the test before any body runs.
        ASSERT_TRUE(config.isValid() && languages.isValid() && files.isValid());
        framework = std::make_unique<TvkFramework>(config.path(), QStringLiteral("English"));
        GlobalContexte->AppName = QStringLiteral("Mandelbrot");
        GlobalLanguage->SetFolders(languages.filePath(QStringLiteral("Languages")), {});
        RegisterMandelbrotStrings();
        // Every message reaches the list, including those raised while the form is being
        // destroyed, because the handler stays installed until after form.reset().
        previousHandler = vkSetErrorHandler([this](const QString& m) { errors.append(m); });
        // The path is only joined here, not created; the tests check that commands create the
        // folder when they need it.
        SetRecordingFolder(Recording());
        // The hook's return value stands for the dialog's result: true exactly when a non-empty
        // answer was given.
        TFileDialog::OnExecute = [this](TFileDialog& d) {
            shown.append(d);
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            d.FileName = answer;
            return !answer.isEmpty();
        };
    }
    void TearDown() override {
        // The form is destroyed before the error check, so errors raised during its destruction
        // also fail the test. The hook and the recording folder are global and are cleared so that
        // they do not reach later tests.
        form.reset();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        TFileDialog::OnExecute = nullptr;
        SetRecordingFolder(QString());
        vkSetErrorHandler(previousHandler);
        framework.reset();
    }

    QString Recording() const { return files.filePath(QStringLiteral("Recording")); }
    QString File(const char* name) const { return files.filePath(QString::fromUtf8(name)); }

    // The form counts as ready only once its window is active, its Activated flag is set, and the
    // first picture has settled.
    void Open() {
        form.reset(CreateForm<TFrmMandelBrot>());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Activated; }, kWait));
        WaitPicture();
    }
    // The view must be seen idle with its statistics finished on two checks in a row, 50 ms apart.
    // If a new computation starts between the checks, the count falls back to 0; for example idle,
    // then busy, then idle twice needs three more checks.
    void WaitPicture() {
        TDSMandel& view = form->DSMandel;
        for (int settled = 0; settled < 2;) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return view.Mode() == mbIdle && view.Statistic->Finished; }, kWait));
            QTest::qWait(50);
            settled = (view.Mode() == mbIdle && view.Statistic->Finished) ? settled + 1 : 0;
        }
    }
};

// --- the recording folder ---

TEST(RecordingFolder, BesideAPortableProgramElseInTheDocuments) {
    // With no "Languages" folder beside the program, the recording folder is Mandelbrot/Recording
    // under the documents path given.
    QTemporaryDir app, docs;
    const QString installed = RecordingFolderFor(app.path(), docs.path());
    EXPECT_EQ(installed, QDir::cleanPath(docs.path() + QStringLiteral("/Mandelbrot/Recording")));
    // Once a "Languages" folder exists in the program folder, the recording folder moves beside
    // the program instead.
    ASSERT_TRUE(QDir(app.path()).mkdir(QStringLiteral("Languages")));
    EXPECT_EQ(RecordingFolderFor(app.path(), docs.path()),
              QDir::cleanPath(app.path() + QStringLiteral("/Recording")));
}

TEST(RecordingFolder, BareNamesGoIntoIt) {
    // A bare name is joined to the folder, an absolute path is returned as given, and an empty
    // name stays empty. The global folder is reset at the end so later tests start without it.
    QTemporaryDir dir;
    SetRecordingFolder(dir.path());
    EXPECT_EQ(InRecordingFolder(QStringLiteral("a.avi")), dir.filePath(QStringLiteral("a.avi")));
    EXPECT_EQ(InRecordingFolder(QStringLiteral("/x/a.avi")), QStringLiteral("/x/a.avi"));
    EXPECT_EQ(InRecordingFolder(QString()), QString());
    SetRecordingFolder(QString());
}

// --- open, save, edit ---

TEST_F(Commands, OpenAnExistingRecordingRunsIt) {
    Open();
    const QString path = File("view.mbf");
    // Three CRLF-terminated script lines: a view one unit wide, a centre and an iteration limit.
    WriteText(path, "MandelWidth(1)\r\nMandelCenter(-0.5 0.25)\r\nMaxIter(300)\r\n");
    answers = {path};
    form->cmOpenRecording->trigger();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].Kind, TFileDialog::fdOpen);
    EXPECT_EQ(shown[0].DefaultExt, QStringLiteral("mbf"));
    // No recording has been opened yet, so the dialog opens without a preset name.
    EXPECT_TRUE(shown[0].FileName.isEmpty());
    // No recording file yet: the dialog starts in the recording folder,
    // which exists by then.
    EXPECT_EQ(shown[0].InitialDir, Recording());
    EXPECT_TRUE(QFileInfo(Recording()).isDir());

    EXPECT_EQ(form->windowTitle(), QStringLiteral("view.mbf — Mandelbrot"));
    EXPECT_EQ(form->RecordingFileName, path);
    // The script holds exactly the three lines of the file.
    EXPECT_EQ(form->DSMandel.EvalStrings.size(), 3);
    // Checked right after trigger returns: the lines of the file have already taken effect on the
    // view, as its width of 1 and limit of 300 show.
    EXPECT_EQ(form->DSMandel.View().XMax() - form->DSMandel.View().XMin(), 1);
    EXPECT_EQ(form->DSMandel.MaxIter(), 300);
    EXPECT_FALSE(form->DSMandel.Playing);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // The next dialog starts where that file is, with its name.
    answers = {};
    form->cmOpenRecording->trigger();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].FileName, path);
    // The initial folder is the folder of the opened file, not the recording folder.
    EXPECT_EQ(shown[1].InitialDir, files.path());
}

TEST_F(Commands, OpenANameThatDoesNotExistOnlyChangesTheName) {
    Open();
    // A recognisable script and the current width, to prove that opening a name with no file
    // behind it loads nothing.
    form->DSMandel.EvalStrings = {QStringLiteral("MaxIter(100)")};
    const Extended width = form->DSMandel.View().XMax() - form->DSMandel.View().XMin();
    // Typed without extension: the dialog adds ".mbf".
    answers = {File("missing")};
    form->cmOpenRecording->trigger();
    // The answer "missing" comes back with ".mbf" appended.
    EXPECT_EQ(form->RecordingFileName, File("missing.mbf"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("missing.mbf — Mandelbrot"));
    // Script and view are untouched, since there was no file to read.
    EXPECT_EQ(form->DSMandel.EvalStrings, QStringList{QStringLiteral("MaxIter(100)")});
    EXPECT_EQ(form->DSMandel.View().XMax() - form->DSMandel.View().XMin(), width);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Commands, SaveAfterOpenWritesTheFiveLinesOfTheView) {
    Open();
    const QString path = File("zoom.mbf");
    WriteText(path, "MandelWidth(2)\r\nMandelCenter(-1 0)\r\n");
    // The first answer serves the open dialog, the second the save dialog.
    answers = {path, File("saved.mbf")};
    form->cmOpenRecording->trigger();
    form->cmSaveRecording->trigger();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].Kind, TFileDialog::fdSave);
    // The save dialog is preset with the name of the recording just opened.
    EXPECT_EQ(shown[1].FileName, path);
    TDSMandel& v = form->DSMandel;
    // The expected lines are built from the view's current state with the same StoreViewLines the
    // command is expected to use, so the test does not depend on their exact text.
    const QStringList expected =
        StoreViewLines(v.ImageWidth, v.ImageHeight, v.View().XMax() - v.View().XMin(),
                       v.View().CenterX().ToExtended(), v.View().CenterY().ToExtended(),
                       v.MaxIter(), v.ZoomDirection);
    EXPECT_EQ(expected.size(), 5);
    EXPECT_EQ(ReadLines(File("saved.mbf")), expected);
    // After saving, the script in memory is replaced by the lines just written.
    EXPECT_EQ(v.EvalStrings, expected);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("saved.mbf — Mandelbrot"));
    QFile raw(File("saved.mbf"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // Five CRLF pairs for five lines: the last line is terminated too.
    EXPECT_EQ(raw.readAll().count("\r\n"), 5);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Commands, CancellingOrFailingToSaveKeepsTheScript) {
    Open();
    const QStringList captured = {QStringLiteral("Screen(560 480)"), QStringLiteral("Zoom"),
                                  QStringLiteral("Zoom")};
    form->DSMandel.EvalStrings = captured;
    // An empty answer cancels the save: script and recording name stay as they were.
    answers = {QString()};
    form->cmSaveAs->trigger();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(form->DSMandel.EvalStrings, captured);
    EXPECT_TRUE(form->RecordingFileName.isEmpty());

    // The folder does not exist, so writing fails with exactly one error. The script and the empty
    // recording name are kept, and the error is cleared so that TearDown passes.
    answers = {File("no/such/folder/x.mbf")};
    form->cmSaveAs->trigger();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(form->DSMandel.EvalStrings, captured);
    EXPECT_TRUE(form->RecordingFileName.isEmpty());
    errors.clear();
}

TEST_F(Commands, EditWithCancelAndWithOk) {
    Open();
    const QStringList before = {QStringLiteral("MaxIter(100)"), QStringLiteral("Zoom")};
    form->DSMandel.EvalStrings = before;
    QString title;
    // Armed before the trigger, because the edit dialog runs modally and trigger returns only
    // after it closes.
    WhenModal([&](QWidget* w) {
        auto* memo = qobject_cast<TFrmEditMemo*>(w);
        ASSERT_TRUE(memo);
        title = memo->windowTitle();
        memo->Memo->setPlainText(QStringLiteral("MaxIter(50)"));
        // Cancel discards the text typed just before it.
        memo->BtCancel->click();
    });
    form->cmEditRecording->trigger();
    EXPECT_EQ(title, QStringLiteral("Edit Mandelbrot recording"));
    EXPECT_EQ(form->DSMandel.EvalStrings, before);

    WhenModal([&](QWidget* w) {
        auto* memo = qobject_cast<TFrmEditMemo*>(w);
        ASSERT_TRUE(memo);
        // The memo shows the script lines joined by "\n".
        EXPECT_EQ(memo->Memo->toPlainText(), QStringLiteral("MaxIter(100)\nZoom"));
        memo->Memo->setPlainText(QStringLiteral("MaxIter(50)\nZoom"));
        memo->BtOK->click();
    });
    form->cmEditRecording->trigger();
    EXPECT_EQ(form->DSMandel.EvalStrings,
              (QStringList{QStringLiteral("MaxIter(50)"), QStringLiteral("Zoom")}));
    // Nothing is run.
    EXPECT_EQ(form->DSMandel.MaxIter(), 255);
    EXPECT_EQ(form->DSMandel.Mode(), mbIdle);
    EXPECT_TRUE(errors.isEmpty());
}

// --- play, clear, capture (hidden items) ---

TEST_F(Commands, HiddenItemsWork) {
    Open();
    // All five actions are hidden from the menus but still work when triggered.
    for (QAction* a : {form->cmPlayRecording, form->cmSaveAs, form->cmRecording,
                       form->cmClearRecording, form->cmRecordingToAvi}) {
        EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
    }
    TDSMandel& v = form->DSMandel;
    v.EvalStrings = {QStringLiteral("old")};
    // Starting to record leaves nine lines in the script; stopping keeps them unchanged.
    form->cmRecording->trigger();
    EXPECT_TRUE(v.Recording);
    EXPECT_EQ(v.EvalStrings.size(), 9);
    form->cmRecording->trigger();
    EXPECT_FALSE(v.Recording);
    EXPECT_EQ(v.EvalStrings.size(), 9);
    form->cmClearRecording->trigger();
    EXPECT_TRUE(v.EvalStrings.isEmpty());
    // Playing an empty script does not start playback.
    form->cmPlayRecording->trigger();
    EXPECT_FALSE(v.Playing);

    v.EvalStrings = {QStringLiteral("MaxIter(120)"), QStringLiteral("Zoom"),
                     QStringLiteral("MaxIter(130)")};
    // The first line takes effect during trigger (MaxIter 120); the remaining lines are played
    // afterwards, until the last sets 130 and playback ends.
    form->cmPlayRecording->trigger();
    EXPECT_EQ(v.MaxIter(), 120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.MaxIter() == 130 && !v.Playing; }, kWait));
    WaitPicture();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Commands, RecordingToMovieUsesTheRecordingsName) {
    Open();
    TDSMandel& v = form->DSMandel;
    // The movie's name is derived from the recording's: trip.mbf gives trip.avi in the same
    // folder.
    form->SetRecordingFileName(File("trip.mbf"));
    v.ZoomProgressiveRatio = 1.5;
    v.EvalStrings = {QStringLiteral("MandelWidth(4)"), QStringLiteral("Zoom")};
    form->cmRecordingToAvi->trigger();
    EXPECT_EQ(v.AviFileName, File("trip.avi"));
    // AviBitrate holds the frame time in milliseconds: 20 ms per frame is 1000 / 20 = 50 frames a
    // second, which the probe checks as r_frame_rate=50/1.
    EXPECT_EQ(v.AviBitrate, 20);
    // Writing is finished only when the movie is no longer active and the view is idle again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.AviActive && v.Mode() == mbIdle; }, kWait));
    const QString probe = Probe(File("trip.avi"));
    EXPECT_TRUE(probe.contains(QStringLiteral("r_frame_rate=50/1"))) << probe.toStdString();
    // The movie's width is the 560-pixel width of the picture.
    EXPECT_TRUE(probe.contains(QStringLiteral("width=560"))) << probe.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// --- save image ---

struct ImageCase {
    // The name answered in the save dialog.
    const char* typed;
    const char* written; // the file that must exist, nullptr: refused
    // The format QImageReader reports for the written file, compared with the file's content
    // rather than its name.
    const char* format;  // as Qt's reader names it
};

// gtest uses this to name each case by the typed file name in its output.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.typed;
}

class SaveImage : public Commands, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(SaveImage, WritesWhatTheExtensionSays) {
    const ImageCase& c = GetParam();
    Open();
    answers = {File(c.typed)};
    // A recording file in another folder shows that the image dialog ignores it.
    form->SetRecordingFileName(File("elsewhere/x.mbf"));
    form->cmSaveToFile->trigger();
    ASSERT_EQ(shown.size(), 1);
    // Always the recording folder, never a preset name.
    EXPECT_EQ(shown[0].InitialDir, Recording());
    EXPECT_TRUE(shown[0].FileName.isEmpty());
    // A name without an extension is saved as BMP, as case "e" → "e.bmp" shows.
    EXPECT_EQ(shown[0].DefaultExt, QStringLiteral("bmp"));
    if (c.written) {
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        QImageReader reader(File(c.written));
        // "b.JPG" gives JPEG: the extension is matched regardless of case.
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        // The image has the view's size of 560 x 480 pixels.
        EXPECT_EQ(reader.read().size(), QSize(560, 480));
    } else {
        // A GIF name is refused with one error naming the format, and no file is written.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(QStringLiteral(".gif"), Qt::CaseInsensitive) ||
                    errors[0].contains(QStringLiteral("gif"), Qt::CaseInsensitive))
            << errors[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(File(c.typed)));
        errors.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveImage,
    ::testing::Values(ImageCase{"a.bmp", "a.bmp", "bmp"}, ImageCase{"b.JPG", "b.JPG", "jpeg"},
                      ImageCase{"c.jpeg", "c.jpeg", "jpeg"}, ImageCase{"d.png", "d.png", "png"},
                      ImageCase{"e", "e.bmp", "bmp"}, ImageCase{"f.gif", nullptr, nullptr}));

// No answer is queued, so the dialog is cancelled and nothing lands in the recording folder.
TEST_F(Commands, CancelledImageDialogWritesNothing) {
    Open();
    form->cmSaveToFile->trigger();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(QDir(Recording()).isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

// --- the movie parameters dialog ---

class CodecDialog : public Commands {
protected:
    // Each test has its own writer; the dialog keeps a pointer to it and acts on it directly.
    TAviWriter_2 writer;
    std::unique_ptr<TFrmDlgCodec> dialog;
    // Counts the overwrite questions; each one is answered with confirmAnswer.
    int confirmations = 0;
    bool confirmAnswer = false;

    // The dialog goes first, before the base TearDown destroys the form, checks the errors and
    // destroys the framework.
    void TearDown() override {
        dialog.reset();
        Commands::TearDown();
    }

    // frameTime is typed into edBitRate, which holds the frame time in milliseconds. An invalid
    // default QSize stands for a caller that gives no movie size. The movie name is movie.avi in
    // the files folder, with a zoom rate of 1.01.
    void Make(QSize movie = QSize(), const char* frameTime = "20") {
        dialog.reset(CreateForm<TFrmDlgCodec>());
        dialog->Writer = &writer;
        dialog->MovieSize = movie;
        dialog->Confirm = [this](const QString& q) {
            ++confirmations;
            EXPECT_EQ(q, QStringLiteral("Avi file already exists. Overwrite ?"));
            return confirmAnswer;
        };
        dialog->edFileName->setText(File("movie.avi"));
        dialog->edBitRate->setText(QString::fromLatin1(frameTime));
        dialog->edZoomRate->setText(QStringLiteral("1.01"));
        dialog->show();
    }
    // Rows start at 1 because row 0 is the "No Compression" entry; entries are compared by their
    // four-character code.
    bool Listed(const char* fourCC) const {
        for (int row = 1; row < dialog->lbCodec->count(); ++row) {
            if (TFrmDlgCodec::ItemFourCC(dialog->lbCodec->item(row)->text()) ==
                QLatin1String(fourCC)) {
                return true;
            }
        }
        return false;
    }
    // Same search as Listed, returning the row, or -1 if the code is not listed.
    int Row(const char* fourCC) const {
        for (int row = 1; row < dialog->lbCodec->count(); ++row) {
            if (TFrmDlgCodec::ItemFourCC(dialog->lbCodec->item(row)->text()) ==
                QLatin1String(fourCC)) {
                return row;
            }
        }
        return -1;
    }
    // The first listed compressor whose quality can be set, or -1.
    int RowWithQuality(bool quality) {
        for (int row = 1; row < dialog->lbCodec->count(); ++row) {
            dialog->lbCodec->setCurrentRow(row);
            if (errors.isEmpty() && writer.CompressorHasQuality() == quality) {
                return row;
            }
            errors.clear();
        }
        return -1;
    }
};

TEST_F(CodecDialog, OpensOnNoCompression) {
    // With no compressor chosen beforehand, the dialog must open on row 0.
    writer.SelectCompressor(QString());
    Make();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("AVI parameters"));
    EXPECT_EQ(dialog->size(), QSize(351, 370));
    ASSERT_GE(dialog->lbCodec->count(), 1);
    EXPECT_EQ(dialog->lbCodec->item(0)->text(), QStringLiteral("No Compression"));
    EXPECT_EQ(dialog->lbCodec->currentRow(), 0);
    EXPECT_FALSE(dialog->tbQuality->isEnabled());
    EXPECT_FALSE(dialog->lbQuality->isEnabled());
    EXPECT_TRUE(dialog->_lbName->text().isEmpty());
    // "Configure" does nothing without a compressor.
    int configured = 0;
    // The comma expression counts the call and returns false; the count shows whether Configure
    // reached the writer at all.
    writer.OnConfigureCompressor = [&](QObject*, TCompressorOptions&) {
        return ++configured, false;
    };
    dialog->btConfigure->click();
    EXPECT_EQ(configured, 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(CodecDialog, ChoosingACompressorActsOnTheWriter) {
    Make();
    const int row = RowWithQuality(true);
    if (row < 0) {
        GTEST_SKIP() << "no compressor with a quality setting";
    }
    const QString fourCC = TFrmDlgCodec::ItemFourCC(dialog->lbCodec->item(row)->text());
    // The codes are compared upper-cased, since the list and the writer may differ in case.
    EXPECT_EQ(writer.CompressorFourCC().toUpper(), fourCC.toUpper());
    EXPECT_EQ(dialog->_lbName->text(), writer.CompressorName());
    EXPECT_EQ(dialog->_lbDesc->text(), writer.CompressorDescription());
    EXPECT_TRUE(dialog->tbQuality->isEnabled());
    // The slider shows the quality in thousands, so the default 7500 appears as 7.
    EXPECT_EQ(dialog->tbQuality->value(), 7) << "the default quality, 7500";
    // Moving the slider sets the writer's quality to value × 1000 at once: 3 gives 3000.
    dialog->tbQuality->setValue(3);
    EXPECT_EQ(writer.CompressionQuality(), 3000);
    dialog->tbQuality->setValue(7);
    EXPECT_EQ(writer.CompressionQuality(), 7000);

    // Opened again on that choice: its entry, its quality in thousands.
    writer.SetCompressionQuality(5000);
    dialog.reset();
    Make();
    EXPECT_EQ(dialog->lbCodec->currentRow(), row);
    EXPECT_EQ(dialog->tbQuality->value(), 5);
    EXPECT_EQ(writer.CompressionQuality(), 5000) << "showing the quality changes nothing";

    // "Configure" hands the dialog to the writer's options dialog.
    QObject* parent = nullptr;
    // Records the parent the writer's options dialog was given.
    writer.OnConfigureCompressor = [&](QObject* p, TCompressorOptions&) {
        return parent = p, false;
    };
    dialog->btConfigure->click();
    EXPECT_EQ(parent, dialog.get());

    // The first entry takes the compressor away.
    dialog->lbCodec->setCurrentRow(0);
    EXPECT_TRUE(writer.CompressorFourCC().isEmpty());
    EXPECT_FALSE(dialog->tbQuality->isEnabled());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CodecDialog, QualityOfACompressorWithoutOneStays) {
    Make();
    const int row = RowWithQuality(false);
    if (row < 0) {
        GTEST_SKIP() << "every compressor has a quality setting";
    }
    const int quality = writer.CompressionQuality();
    EXPECT_FALSE(dialog->tbQuality->isEnabled());
    // Picks a value different from the current one, so that a change is actually attempted on the
    // disabled slider.
    dialog->tbQuality->setValue(dialog->tbQuality->value() == 3 ? 4 : 3);
    EXPECT_EQ(writer.CompressionQuality(), quality);
}

struct NumberCase {
    const char* text;
    bool frameTimeOk;
    int frameTime;
    bool zoomRateOk;
    double zoomRate;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class DialogNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(DialogNumbers, FrameTimeAndZoomRate) {
    const NumberCase& c = GetParam();
    // The -7 sentinels show that a refused text leaves the output untouched.
    int frameTime = -7;
    double zoomRate = -7;
    EXPECT_EQ(TFrmDlgCodec::ReadFrameTime(QString::fromUtf8(c.text), frameTime), c.frameTimeOk);
    EXPECT_EQ(frameTime, c.frameTimeOk ? c.frameTime : -7);
    EXPECT_EQ(TFrmDlgCodec::ReadZoomRate(QString::fromUtf8(c.text), zoomRate), c.zoomRateOk);
    if (c.zoomRateOk) {
        EXPECT_DOUBLE_EQ(zoomRate, c.zoomRate);
    } else {
        EXPECT_EQ(zoomRate, -7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogNumbers,
    ::testing::Values(NumberCase{"20", true, 20, true, 20}, NumberCase{" 1 ", true, 1, false, 0},
                      NumberCase{"2000", true, 2000, true, 2000},
                      NumberCase{"2001", false, 0, true, 2001}, NumberCase{"0", false, 0, false, 0},
                      NumberCase{"-5", false, 0, false, 0}, NumberCase{"", false, 0, false, 0},
                      NumberCase{"abc", false, 0, false, 0},
                      NumberCase{"1.01", false, 0, true, 1.01},
                      NumberCase{"1,01", false, 0, true, 1.01},
                      NumberCase{"1.0", false, 0, false, 0}, NumberCase{"0.5", false, 0, false, 0},
                      NumberCase{"inf", false, 0, false, 0}, NumberCase{"nan", false, 0, false, 0},
                      NumberCase{"99999999999", false, 0, true, 99999999999.0},
                      // A zoom step by 32 would take 3.5 million and 350,000 pictures.
                      NumberCase{"1.000001", false, 0, false, 0},
                      NumberCase{"1.00001", false, 0, true, 1.00001}));

struct BadEntryCase {
    const char* bitRate;
    const char* zoomRate;
    // The file name typed, joined to the files folder.
    const char* fileName; // nullptr: the fixture's
    const char* message;
};

void PrintTo(const BadEntryCase& c, std::ostream* os) {
    *os << "frame time \"" << c.bitRate << "\", zoom rate \"" << c.zoomRate << '"';
}

class CodecDialogRefuses : public CodecDialog,
                           public ::testing::WithParamInterface<BadEntryCase> {};

// "new/m.avi" lies in a folder that does not exist. Because File("new") must still not exist
// afterwards, the entries are checked before any folder is created, and before the overwrite
// question is asked.
TEST_P(CodecDialogRefuses, AndStaysOpen) {
    const BadEntryCase& c = GetParam();
    Make();
    dialog->edBitRate->setText(QString::fromUtf8(c.bitRate));
    dialog->edZoomRate->setText(QString::fromUtf8(c.zoomRate));
    if (c.fileName) {
        dialog->edFileName->setText(File(c.fileName));
    }
    dialog->BtOK->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QString::fromUtf8(c.message));
    EXPECT_FALSE(QFileInfo::exists(File("new")));
    EXPECT_EQ(confirmations, 0);
    errors.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodecDialogRefuses,
    ::testing::Values(
        BadEntryCase{"0", "1.01", "new/m.avi",
                     "The frame time must be a whole number of milliseconds from 1 to 2000."},
        BadEntryCase{"x", "1.01", "new/m.avi",
                     "The frame time must be a whole number of milliseconds from 1 to 2000."},
        BadEntryCase{"20", "1", "new/m.avi", "The zoom rate must be a number above 1."},
        BadEntryCase{"20", "", "new/m.avi", "The zoom rate must be a number above 1."}));

// A rate above 1 but so close to it that one zoom step would take more than
// a million pictures is refused, and the message says why.
TEST_F(CodecDialog, ZoomRateTooCloseToOneIsRefusedWithTheReason) {
    // A default-constructed QLocale is the current default, saved here. US English fixes the
    // message's formatting, as "1.000001" and "1,000,000". The default is restored right after the
    // click, before any check can fail.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Make();
    dialog->edFileName->setText(File("new/m.avi"));
    dialog->edZoomRate->setText(QStringLiteral("1.000001"));
    dialog->BtOK->click();
    QLocale::setDefault(previous);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(errors, QStringList{QStringLiteral("The zoom rate 1.000001 is too close to 1: one "
                                                 "zoom step would take more than 1,000,000 "
                                                 "pictures.")});
    errors.clear();
    // Just far enough from 1: accepted.
    dialog->edZoomRate->setText(QStringLiteral("1.00001"));
    dialog->BtOK->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// The compressors listed and chosen are those that can write this movie:
// its pictures' size and the frame time entered, not the writer's defaults.
TEST_F(CodecDialog, ListAndChoiceFollowTheMoviesSizeAndFrameTime) {
    // 352 x 288 at 40 ms per frame is a size and rate both H.263 and MPEG-1 can take; if either is
    // absent from this FFmpeg, the test is skipped.
    Make(QSize(352, 288), "40");
    if (!Listed("H263") || !Listed("mpg1")) {
        GTEST_SKIP() << "this FFmpeg lacks the H.263 or the MPEG-1 encoder";
    }
    dialog.reset();
    // At 2400 x 1300 H.263 drops out of the list while MJPG stays.
    Make(QSize(2400, 1300), "40");
    EXPECT_FALSE(Listed("H263")) << "H.263 takes no frames above 2048 x 1152";
    EXPECT_TRUE(Listed("MJPG"));
    dialog.reset();
    Make(QSize(352, 288), "40");
    // One frame a second is no frame rate of MPEG-1; the list follows the
    // frame time as it is entered.
    dialog->edBitRate->setText(QStringLiteral("1000"));
    // setText does not emit editingFinished, so it is emitted here to make the dialog rebuild the
    // list for 1000 ms, which is 1 fps.
    emit dialog->edBitRate->editingFinished();
    EXPECT_FALSE(Listed("mpg1"));
    dialog->edBitRate->setText(QStringLiteral("20"));
    emit dialog->edBitRate->editingFinished();
    ASSERT_TRUE(Listed("mpg1"));
    // Back at 20 ms (50 fps), MPEG-1 is listed again, and selecting it sets it on the writer.
    dialog->lbCodec->setCurrentRow(Row("mpg1"));
    EXPECT_EQ(writer.CompressorFourCC(), QStringLiteral("mpg1"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // Chosen, then the frame time changed to one it cannot take: OK says why.
    dialog->edBitRate->setText(QStringLiteral("1000"));
    dialog->edFileName->setText(File("m.avi"));
    dialog->BtOK->click();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(
        errors[0].startsWith(QStringLiteral("The compressor mpg1 (mpeg1video) cannot make "
                                            "frames of 352 x 288 at 1000 ms per frame: ")) &&
        errors[0].contains(QStringLiteral("1/1 fps")))
        << errors[0].toStdString();
    errors.clear();
}

// The size the movie will have is shown before it is made; a size the
// chosen path cannot take is refused at OK with the reason.
TEST_F(CodecDialog, ShowsTheMoviesFrameSize) {
    // Given a movie size, the dialog shows the frame size label.
    Make(QSize(100, 76));
    EXPECT_TRUE(dialog->_lbMovieSize->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->lbMovieSize->text(), QStringLiteral("Frame size"));
    EXPECT_EQ(dialog->_lbMovieSize->text(), QStringLiteral("100 x 76"));
    ASSERT_GT(Row("MJPG"), 0);
    dialog->lbCodec->setCurrentRow(Row("MJPG"));
    // With MJPG chosen, each side is cut to a multiple of 16: 100 → 96 and 76 → 64.
    EXPECT_EQ(dialog->_lbMovieSize->text(), QStringLiteral("100 x 76 \u2192 96 x 64"));
    // Without compression the size is shown uncut.
    dialog->lbCodec->setCurrentRow(0);
    EXPECT_EQ(dialog->_lbMovieSize->text(), QStringLiteral("100 x 76"));

    // Too small for a compressed movie: no compressor is listed, and a
    // compressor chosen earlier is refused at OK.
    writer.SelectCompressor(QStringLiteral("MJPG"));
    dialog.reset();
    Make(QSize(100, 8));
    EXPECT_EQ(dialog->lbCodec->count(), 1);
    EXPECT_EQ(dialog->_lbMovieSize->text(), QStringLiteral("100 x 8 \u2192 96 x 0"));
    dialog->BtOK->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(errors, QStringList{QStringLiteral(
                          "A compressed movie needs frames of at least 16 x 16 pixels (each side "
                          "is cut to a multiple of 16), not 96 x 0")});
    errors.clear();

    // Without the movie's size (a caller that does not give it) nothing is shown.
    dialog.reset();
    Make();
    // isVisibleTo checks the label relative to the dialog, independent of whether the dialog
    // itself is on screen.
    EXPECT_FALSE(dialog->_lbMovieSize->isVisibleTo(dialog.get()));
}

TEST_F(CodecDialog, EmptyFileNameIsRefused) {
    Make();
    // A name of spaces counts as empty.
    dialog->edFileName->setText(QStringLiteral("  "));
    dialog->BtOK->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(errors, QStringList{QStringLiteral("Please give the movie a file name.")});
    errors.clear();
}

// Two missing folder levels are created by OK. The file does not exist, so no overwrite question
// is asked.
TEST_F(CodecDialog, OkCreatesTheFolderAndAsksOnceBeforeReplacing) {
    Make();
    dialog->edFileName->setText(File("deep/er/m.avi"));
    dialog->BtOK->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(QFileInfo(File("deep/er")).isDir());
    EXPECT_EQ(confirmations, 0);

    // The file now exists. Answering no keeps the dialog open with its entries as typed; answering
    // yes accepts. Each OK asks exactly once.
    WriteText(File("deep/er/m.avi"), "old");
    dialog.reset();
    Make();
    dialog->edFileName->setText(File("deep/er/m.avi"));
    dialog->edBitRate->setText(QStringLiteral("40"));
    confirmAnswer = false;
    dialog->BtOK->click();
    EXPECT_EQ(confirmations, 1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->edBitRate->text(), QStringLiteral("40"));
    confirmAnswer = true;
    dialog->BtOK->click();
    EXPECT_EQ(confirmations, 2);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CodecDialog, BareNameGoesIntoTheRecordingFolder) {
    Make();
    // After OK the field shows the full path in the recording folder with native separators, and
    // that folder has been created.
    dialog->edFileName->setText(QStringLiteral("bare.avi"));
    dialog->BtOK->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->edFileName->text(),
              QDir::toNativeSeparators(QDir(Recording()).filePath(QStringLiteral("bare.avi"))));
    EXPECT_TRUE(QFileInfo(Recording()).isDir());
}

TEST_F(CodecDialog, BrowseForTheFileName) {
    Make();
    // The first browse takes "chosen"; the second is cancelled.
    answers = {File("chosen"), QString()};
    dialog->_sbfilename->click();
    ASSERT_EQ(shown.size(), 1);
    // The browse dialog is preset with the field's text, and starts in that file's folder.
    EXPECT_EQ(shown[0].FileName, File("movie.avi"));
    EXPECT_EQ(shown[0].InitialDir, files.path());
    // The answer gets ".avi" appended.
    EXPECT_EQ(dialog->edFileName->text(), File("chosen.avi"));
    dialog->edFileName->clear();
    dialog->_sbfilename->click();
    ASSERT_EQ(shown.size(), 2);
    // With the field empty, the browse dialog starts in the recording folder. A cancel leaves the
    // field empty.
    EXPECT_EQ(shown[1].InitialDir, Recording());
    EXPECT_TRUE(dialog->edFileName->text().isEmpty()) << "cancelled";
}

TEST_F(CodecDialog, EncoderOptionsDialogKeepsOnlyAcceptedValues) {
    Make();
    int row = -1;
    // Looks for the first compressor that offers options, skipping and clearing rows whose
    // selection reports an error.
    for (int r = 1; r < dialog->lbCodec->count() && row < 0; ++r) {
        dialog->lbCodec->setCurrentRow(r);
        if (errors.isEmpty() && !writer.CompressorOptions().IsEmpty()) {
            row = r;
        }
        errors.clear();
    }
    if (row < 0) {
        GTEST_SKIP() << "no compressor with options";
    }
    TCompressorOptions options = writer.CompressorOptions();
    std::unique_ptr<TFrmCodecOptions> edit(CreateForm<TFrmCodecOptions>());
    edit->SetOptions(options);
    // One editor per option, in the order of Options().
    ASSERT_EQ(edit->Editors.size(), options.Options().size());
    // A numeric option given text is refused, and nothing is kept.
    int numeric = -1;
    for (int i = 0; i < options.Options().size(); ++i) {
        if (options.Options()[i].Kind == okInteger) {
            numeric = i;
            break;
        }
    }
    if (numeric >= 0) {
        // Text in an integer option makes ApplyEditors fail with one error and record no chosen
        // value at all, not even for the other options.
        edit->Editors[numeric]->setEditText(QStringLiteral("not a number"));
        EXPECT_FALSE(edit->ApplyEditors());
        EXPECT_EQ(errors.size(), 1);
        EXPECT_TRUE(edit->Options().Chosen().isEmpty());
        errors.clear();
        const TCompressorOption& o = options.Options()[numeric];
        // The option's minimum, as a whole number, is accepted and stored under the option's name.
        edit->Editors[numeric]->setEditText(QString::number(static_cast<qint64>(o.Minimum)));
        EXPECT_TRUE(edit->ApplyEditors()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(edit->Options().Value(o.Name), QString::number(static_cast<qint64>(o.Minimum)));
    }
    // Unchanged editors choose nothing.
    std::unique_ptr<TFrmCodecOptions> untouched(CreateForm<TFrmCodecOptions>());
    untouched->SetOptions(options);
    EXPECT_TRUE(untouched->ApplyEditors());
    EXPECT_TRUE(untouched->Options().Chosen().isEmpty());
}

// --- captions ---

QStringList Keys(const QString& path) {
    // A missing file gives no keys, which makes every check against that list fail. Each non-empty
    // CRLF line contributes its text before the first '='.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList keys;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"))) {
        if (!line.isEmpty()) {
            keys.append(line.section(QLatin1Char('='), 0, 0));
        }
    }
    return keys;
}

TEST_F(Commands, ExportAndShippedListsHoldTheDialogs) {
    const QString exported = files.filePath(QStringLiteral("CaptionList.txt"));
    // Writes the base caption list, which must hold the captions of the movie, memo, codec-options
    // and large-picture dialogs, plus "strings.22".
    ExportBaseCaptionList(exported);
    const QStringList keys = Keys(exported);
    for (const char* key :
         {"FrmDlgCodec.gbCodec.Caption", "FrmDlgCodec.lbBitRate.Caption",
          "FrmDlgCodec.btConfigure.Caption", "FrmDlgCodec.BtCancel.Caption",
          "FrmEditMemo.BtOK.Caption", "FrmCodecOptions.BtOK.Caption",
          "FrmLargePicture.lbWidth.Caption", "FrmLargePicture.btBrowse.Caption", "strings.22"}) {
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    }
    // The browse button's caption is kept out of the list.
    EXPECT_FALSE(keys.contains(QStringLiteral("FrmDlgCodec._sbfilename.Caption")));
    // The build puts the shipped lists beside the program.
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/Languages");
    // The shipped-list checks are skipped when no Languages folder lies beside the test program;
    // the export checks above still count.
    if (!QFileInfo(shipped).isDir()) {
        GTEST_SKIP() << "no shipped languages beside the tests";
    }
    for (const QString& list : {shipped + QStringLiteral("/CaptionList.txt"),
                                shipped + QStringLiteral("/French/CaptionList.txt")}) {
        const QStringList have = Keys(list);
        // Every key of the exported list must appear in the base shipped list and in the French
        // one.
        for (const QString& key : keys) {
            EXPECT_TRUE(have.contains(key)) << list.toStdString() << ": " << key.toStdString();
        }
    }
}

// --- zoom out to movie ---

TEST_F(Commands, ZoomOutToMovieThroughTheDialog) {
    Open();
    TDSMandel& v = form->DSMandel;
    // Cancel first: nothing changes, nothing starts.
    QString proposed;
    // Runs in place of the form's own execution of the dialog. It checks the proposed entries,
    // types a 40 ms frame time and runs the dialog modally, returning 1 only when it was accepted.
    form->ExecCodecDialog = [&](TFrmDlgCodec& d) {
        proposed = d.edFileName->text();
        EXPECT_EQ(d.edBitRate->text(), QStringLiteral("20"));
        EXPECT_EQ(d.edZoomRate->text(), FormatGeneral(1.01, 15));
        d.edBitRate->setText(QStringLiteral("40"));
        return d.exec() == QDialog::Accepted ? 1 : 0;
    };
    // Cancels the dialog; the frame time stays 20 and no movie is started, so the 40 typed counts
    // only when the dialog is accepted.
    WhenModal([](QWidget* w) { qobject_cast<TFrmDlgCodec*>(w)->BtCancel->click(); });
    form->cmZoomOutToAVI->trigger();
    // The proposed movie is Mandelbrot.avi in the recording folder, with native separators.
    EXPECT_EQ(proposed, QDir::toNativeSeparators(
                            QDir(Recording()).filePath(QStringLiteral("Mandelbrot.avi"))));
    EXPECT_EQ(v.AviBitrate, 20);
    EXPECT_TRUE(v.AviFileName.isEmpty());
    EXPECT_FALSE(v.AviActive);

    // A view already nearly as wide as the whole set: a short movie.
    v.ExecuteScriptLine(QStringLiteral("MandelWidth(7.6)"));
    WaitPicture();
    WhenModal([](QWidget* w) {
        auto* d = qobject_cast<TFrmDlgCodec*>(w);
        // The comma form "1,5" is read as 1.5.
        d->edZoomRate->setText(QStringLiteral("1,5"));
        d->BtOK->click();
    });
    // The toolbar button goes through the same hook, so the frame time of 40 typed by the hook
    // applies.
    form->btAVI->click();
    EXPECT_EQ(v.AviFileName, proposed);
    EXPECT_EQ(v.AviBitrate, 40);
    EXPECT_DOUBLE_EQ(v.ZoomProgressiveRatio, 1.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.AviActive && v.Mode() == mbIdle; }, kWait));
    const QString probe = Probe(proposed);
    // 40 ms per frame is 1000 / 40 = 25 frames a second.
    EXPECT_TRUE(probe.contains(QStringLiteral("r_frame_rate=25/1"))) << probe.toStdString();
    EXPECT_TRUE(probe.contains(QStringLiteral("width=560"))) << probe.toStdString();
    EXPECT_TRUE(probe.contains(QStringLiteral("height=480"))) << probe.toStdString();
    EXPECT_TRUE(probe.contains(QStringLiteral("nb_read_frames="))) << probe.toStdString();
    // The stream must contain frames: a frame count of exactly zero fails.
    EXPECT_FALSE(probe.contains(QStringLiteral("nb_read_frames=0\n"))) << probe.toStdString();
    // After the movie the zoom mode is normal again.
    EXPECT_EQ(v.ZoomMode, zmNormal);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

} // namespace
