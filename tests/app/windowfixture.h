#pragma once

// The main window on the offscreen platform, with a temporary settings folder
// and no installed languages; every message the window would show is
// collected instead, and a test that leaves one behind fails.
#include "mb_fmain.h"
#include "vk_contexte.h"
#include "vk_error.h"
#include "vk_framework.h"
#include "vk_language.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kWait = 60000;

class MainWindow : public ::testing::Test {
protected:
    QTemporaryDir config;
    QTemporaryDir languages;
    std::unique_ptr<TvkFramework> framework;
    std::unique_ptr<TFrmMandelBrot> form;
    QStringList errors;
    TvkErrorHandler previousHandler;

    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(languages.isValid());
        framework = std::make_unique<TvkFramework>(config.path(), QStringLiteral("English"));
        GlobalContexte->AppName = QStringLiteral("Mandelbrot");
        GlobalLanguage->SetFolders(languages.filePath(QStringLiteral("Languages")), {});
        previousHandler = vkSetErrorHandler([this](const QString& m) { errors.append(m); });
    }
    void TearDown() override {
        form.reset();
        vkSetErrorHandler(previousHandler);
        framework.reset();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    }

    // The shipped French translation, installed and chosen.
    void ChooseFrench() {
        const QString french = languages.filePath(QStringLiteral("Languages/French"));
        ASSERT_TRUE(QDir().mkpath(french));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MANDEL_SOURCE_DIR) +
                                    QStringLiteral("/resources/Languages/French/CaptionList.txt"),
                                french + QStringLiteral("/CaptionList.txt")));
        GlobalLanguage->ListLanguages(GlobalLanguage->Languages);
        GlobalLanguage->SetLanguageIndex(1);
    }
    // Opens the window and waits for its first picture.
    void Open() {
        form.reset(CreateForm<TFrmMandelBrot>());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Activated; }, kWait));
        WaitPicture();
    }
    // Closes the window the way the user does (its settings are saved).
    void Close() {
        form->close();
        form.reset();
    }
    // Waits until the view has finished a picture and nothing restarts it.
    void WaitPicture() {
        TDSMandel& view = form->DSMandel;
        for (int settled = 0; settled < 2;) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return view.Mode() == mbIdle && view.Statistic->Finished; }, kWait));
            QTest::qWait(50);
            settled = (view.Mode() == mbIdle && view.Statistic->Finished) ? settled + 1 : 0;
        }
    }
    bool WaitIdle() {
        return QTest::qWaitFor([&] { return form->DSMandel.Mode() == mbIdle; }, kWait);
    }
    TvkContexte& Store() { return *GlobalContexte; }
};

} // namespace
