// Stored window and toolbar placements that do not suit the screen (another
// machine's, an edited or damaged store) are fitted to it: the window stays
// usable, within the screen and within the view's size limits.
#include "dspaintbox.h"
#include "windowfixture.h"

#include <QDockWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <climits>

namespace {

struct StoredPlacement {
    const char* name;
    int left;
    int top;
    int width;
    int height;
};

class HostilePlacement : public MainWindow, public ::testing::WithParamInterface<StoredPlacement> {
protected:
    static void Write(const QString& section, const StoredPlacement& p) {
        GlobalContexte->WriteInteger(section, QStringLiteral("Left"), p.left);
        GlobalContexte->WriteInteger(section, QStringLiteral("Top"), p.top);
        GlobalContexte->WriteInteger(section, QStringLiteral("Width"), p.width);
        GlobalContexte->WriteInteger(section, QStringLiteral("Height"), p.height);
    }
    QRect Available() const { return form->screen()->availableGeometry(); }
    void ExpectUsableView() {
        TDSMandel& view = form->DSMandel;
        EXPECT_EQ(form->DSMandelBox->size(), QSize(view.ImageWidth, view.ImageHeight));
        EXPECT_GE(view.ImageWidth, 80);
        EXPECT_GE(view.ImageHeight, 80);
        EXPECT_LE(view.ImageWidth, Available().width());
        EXPECT_LE(view.ImageHeight, Available().height());
    }
};

TEST_P(HostilePlacement, OfTheMainWindowIsFittedToTheScreen) {
    Write(QStringLiteral("Settings\\FrmMandelBrot"), GetParam());
    Open();
    EXPECT_TRUE(Available().contains(form->frameGeometry()))
        << form->frameGeometry().x() << "," << form->frameGeometry().y() << " "
        << form->frameGeometry().width() << " x " << form->frameGeometry().height();
    EXPECT_TRUE(Available().contains(form->sbQuit->mapToGlobal(QPoint(0, 0))) ||
                form->_pnToolbarScroll->verticalScrollBar()->isVisible())
        << "Quit can be reached";
    ExpectUsableView();
}

TEST_P(HostilePlacement, OfTheFloatingToolbarIsFittedToTheScreen) {
    GlobalContexte->WriteInitialBool(QStringLiteral("FloatingToolbar"), true);
    Write(QStringLiteral("Settings\\CustomDockForm"), GetParam());
    Open();
    ASSERT_TRUE(form->ToolbarFloating());
    EXPECT_TRUE(Available().contains(form->_pnDock->frameGeometry()))
        << form->_pnDock->frameGeometry().x() << "," << form->_pnDock->frameGeometry().y() << " "
        << form->_pnDock->width() << " x " << form->_pnDock->height();
    EXPECT_TRUE(Available().contains(form->frameGeometry()));
    ExpectUsableView();
}

INSTANTIATE_TEST_SUITE_P(
    Stored, HostilePlacement,
    ::testing::Values(StoredPlacement{"LargerThanTheScreen", 0, 0, 3840, 2160},
                      StoredPlacement{"LargerAndShifted", 1800, 0, 3840, 2160},
                      StoredPlacement{"Huge", 0, 0, 16000, 16000},
                      StoredPlacement{"BeyondTheViewsLimit", 0, 0, 20000, 20000},
                      StoredPlacement{"NearIntMax", INT_MAX - 10, INT_MAX - 10, 690, 515},
                      StoredPlacement{"NearIntMin", INT_MIN + 5, INT_MIN + 5, 690, 515},
                      StoredPlacement{"NegativeSize", 100, 100, -5, -20}),
    [](const ::testing::TestParamInfo<StoredPlacement>& info) {
        return std::string(info.param.name);
    });

class HostileToolbarWidth : public MainWindow, public ::testing::WithParamInterface<int> {};

TEST_P(HostileToolbarWidth, LeavesTheViewItsPlace) {
    GlobalContexte->WriteInitialInteger(QStringLiteral("ToolbarWidth"), GetParam());
    Open();
    EXPECT_GE(form->_pnToolbar->width(), 86);
    EXPECT_GE(form->DSMandelBox->width(), 80);
    EXPECT_EQ(form->DSMandelBox->width() + 3 + form->_pnDock->width(), form->width());
    EXPECT_EQ(form->DSMandelBox->size(),
              QSize(form->DSMandel.ImageWidth, form->DSMandel.ImageHeight));
}

INSTANTIATE_TEST_SUITE_P(Stored, HostileToolbarWidth,
                         ::testing::Values(INT_MIN, -50, 0, 100000, INT_MAX));

} // namespace
