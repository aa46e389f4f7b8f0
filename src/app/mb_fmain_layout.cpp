// The main window's layout: the view's size, as the window, the screen-size
// presets and recordings set it, and the toolbar docked beside the view or
// floating in its own tool window; the events that change them.
#include "mb_fmain.h"

#include "dspaintbox.h"
#include "mandelbrot_str.h"
#include "mb_fmain_internal.h"
#include "vk_contexte.h"
#include "vk_error.h"
#include "vk_label.h"
#include "vk_stringlist.h"

#include <QDockWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>

#include <algorithm>

void TFrmMandelBrot::FormResize(QObject*) {
    if (!Activated || FDestroying) {
        return;
    }
    ApplyLayout();
    // Width and height of the view become multiples of 16; the window
    // loses what is over, or grows to the next multiple where it cannot be
    // smaller (the docked toolbar's height). A maximized window keeps its
    // size.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        const QSize least = minimumSize().expandedTo(minimumSizeHint());
        auto aligned = [](int window, int view, int smallest) {
            const int over = view % 16;
            if (over == 0) {
                return window;
            }
            return window - over >= smallest ? window - over : window - over + 16;
        };
        const int w = aligned(width(), DSMandelBox->width(), least.width());
        const int h = aligned(height(), DSMandelBox->height(), least.height());
        if (w != width() || h != height()) {
            resize(w, h);
        }
    }
    DSMandel.Reset();
    DSMandel.Start();
}

void TFrmMandelBrot::changeEvent(QEvent* event) {
    TFrmBaseMain::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !Activated) {
        vkGuard([&] { FormActivate(this); });
    }
}

void TFrmMandelBrot::resizeEvent(QResizeEvent* event) {
    TFrmBaseMain::resizeEvent(event);
    vkGuard([&] { FormResize(this); });
}

void TFrmMandelBrot::showEvent(QShowEvent* event) {
    TFrmBaseMain::showEvent(event);
    if (FFirstShow) {
        FFirstShow = false;
        // Without a window manager nothing may activate the window; the
        // restore waits for the activation, so ask for it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!Activated && isVisible()) {
                    activateWindow();
                }
            },
            Qt::QueuedConnection);
    }
}

bool TFrmMandelBrot::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && watched->parent() == _pnToolbarBottom) {
        // A list, button or check box with the focus keeps the keys it works
        // with (arrows and Home choose in a list, Space presses a button);
        // the view's shortcuts take them everywhere else.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = !(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier));
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Space:
            if (plain) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
    }
    if (watched == _pnDock && event->type() == QEvent::Close && _pnDock->isFloating()) {
        // Closing the tool window puts the toolbar back; it never hides.
        event->ignore();
        vkGuard([&] { FloatingToolbarClose(_pnDock); });
        return true;
    }
    if (watched == _lbMandel && event->type() == QEvent::MouseButtonPress) {
        vkGuard([&] { _lbMandelMouseDown(_lbMandel, static_cast<QMouseEvent*>(event)->button()); });
    }
    return TFrmBaseMain::eventFilter(watched, event);
}

// --- the view's size ---

void TFrmMandelBrot::SetViewSize(int width, int height) {
    const QSize largest = LargestViewSize();
    if (width > largest.width() || height > largest.height()) {
        vkShowError(vkString(idxViewTooLarge)
                        .arg(QString::number(width), QString::number(height),
                             QString::number(largest.width()), QString::number(largest.height())));
        return;
    }
    ResizeForView(width, height);
}

QSize TFrmMandelBrot::LargestViewSize() const {
    const QScreen* where = screen();
    if (!where) {
        return QSize(kMaxViewSide, kMaxViewSide);
    }
    // A full-screen window has no frame now but gets it back for the
    // preset; its size is not known before, so none is counted.
    const QSize frame = IsFullScreen() || !isVisible()
                            ? QSize(0, 0)
                            : (frameGeometry().size() - size()).expandedTo(QSize(0, 0));
    const int beside = ToolbarFloating() ? 0 : width() - DSMandelBox->width();
    const QSize room = where->availableGeometry().size() - frame - QSize(beside, BarsHeight());
    return room.boundedTo(QSize(kMaxViewSide, kMaxViewSide));
}

void TFrmMandelBrot::ResizeForView(int width, int height) {
    if (IsFullScreen()) {
        setWindowFlag(Qt::FramelessWindowHint, false);
    }
    if (windowState() != Qt::WindowNoState || !isVisible()) {
        setWindowState(Qt::WindowNoState);
        show();
    }
    ApplyLayout();
    if (!ToolbarFloating()) {
        width += this->width() - DSMandelBox->width();
    }
    resize(width, height + BarsHeight());
    // The program chose the size: the whole window goes where it shows.
    vkKeepOnScreen(this, true);
}

bool TFrmMandelBrot::IsViewSize(int width, int height) const {
    return DSMandel.ImageWidth == width && DSMandel.ImageHeight == height;
}

int TFrmMandelBrot::BarsHeight() const {
    if (isVisible() && DSMandelBox) {
        // Laid out: the toolbar sits beside the view, so what the window
        // has above and below the view is the bars.
        return std::max(0, height() - DSMandelBox->height());
    }
    int bars = 0;
    for (const QWidget* bar : {static_cast<const QWidget*>(menuWidget()),
                               static_cast<const QWidget*>(findChild<QStatusBar*>())}) {
        if (bar && !bar->isHidden()) {
            bars += std::max(bar->height(), bar->sizeHint().height());
        }
    }
    return bars;
}

bool TFrmMandelBrot::IsFullScreen() const {
    return windowFlags().testFlag(Qt::FramelessWindowHint);
}

// --- the toolbar, docked or floating ---

bool TFrmMandelBrot::ToolbarFloating() const {
    return _pnDock->isFloating();
}

void TFrmMandelBrot::ToggleFloatingToolbar() {
    SetFloatingToolbar(!ToolbarFloating());
}

void TFrmMandelBrot::SetFloatingToolbar(bool floating) {
    if (floating == ToolbarFloating()) {
        return;
    }
    {
        TFlagGuard changing(FChangingDock);
        if (floating) {
            _pnDock->setFloating(true);
            if (GlobalContexte) {
                GlobalContexte->RestorePlacement(_pnDock, kToolWindowSection);
            }
            KeepToolWindowOnScreen();
            PrepareToolWindow();
        } else {
            DockToolbar(_pnDock);
        }
    }
    ApplyLayout();
    DSMandel.Reset();
    DSMandel.Start();
}

void TFrmMandelBrot::KeepToolWindowOnScreen() {
    // Once the tool window shows with its frame.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!FDestroying && ToolbarFloating()) {
                vkKeepOnScreen(_pnDock);
            }
        },
        Qt::QueuedConnection);
}

void TFrmMandelBrot::PrepareToolWindow() {
    _pnDock->setWindowTitle(vkString(idxTools));
    _pnDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                         QDockWidget::DockWidgetClosable);
}

void TFrmMandelBrot::DockToolbar(QWidget*) {
    TFlagGuard changing(FChangingDock);
    _pnDock->setFloating(false);
    _pnDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    _pnDock->show();
    ApplyLayout();
}

void TFrmMandelBrot::FloatingToolbarClose(QObject* sender) {
    if (auto* host = qobject_cast<QWidget*>(sender)) {
        DockToolbar(host);
    }
}

void TFrmMandelBrot::_pnToolbarEndDock(QObject*, bool floating) {
    if (floating) {
        PrepareToolWindow();
    } else {
        DockToolbar(_pnDock);
    }
    ApplyLayout();
    DSMandel.Reset();
    DSMandel.Start();
}

void TFrmMandelBrot::ApplyLayout() {
    if (layout()) {
        layout()->activate();
    }
}

void TFrmMandelBrot::DSMandelResize() {
    if (!Activated || FDestroying || !DSMandelBox) {
        return;
    }
    if (DSMandelBox->width() != DSMandel.ImageWidth ||
        DSMandelBox->height() != DSMandel.ImageHeight) {
        const QSize fits =
            QSize(DSMandel.ImageWidth, DSMandel.ImageHeight).boundedTo(LargestViewSize());
        ResizeForView(fits.width(), fits.height());
        // A size the window cannot take (beyond the screen, below the
        // window's least size): the view takes the size the window gives
        // it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!FDestroying && DSMandelBox && DSMandelBox->width() >= 2 &&
                    DSMandelBox->height() >= 2 &&
                    (DSMandelBox->width() != DSMandel.ImageWidth ||
                     DSMandelBox->height() != DSMandel.ImageHeight)) {
                    vkGuard([&] {
                        DSMandel.SetBounds(DSMandel.Left(), DSMandel.Top(), DSMandelBox->width(),
                                           DSMandelBox->height());
                        DSMandelBoxResize();
                    });
                }
            },
            Qt::QueuedConnection);
    }
}

void TFrmMandelBrot::DSMandelBoxResize() {
    if (!Activated || FDestroying) {
        return;
    }
    // The view has taken the new size and reset: whatever changed the size
    // (the window, the splitter, the toolbar docking, floating or opening a
    // docking gap while it is dragged), the picture of the new size is
    // computed, never left black or off-centre.
    DSMandel.Start();
}

void TFrmMandelBrot::RestoreToolbarWidth(int toolbarWidth) {
    // A stored width leaves the view at least its smallest size.
    const int widest = std::max(_pnToolbar->minimumWidth(),
                                width() - kSplitterWidth - DSMandelBox->minimumWidth());
    resizeDocks({_pnDock}, {std::clamp(toolbarWidth, _pnToolbar->minimumWidth(), widest)},
                Qt::Horizontal);
}

void TFrmMandelBrot::RestoreFloatingToolbar(bool floating) {
    if (!floating || ToolbarFloating()) {
        return;
    }
    TFlagGuard changing(FChangingDock);
    _pnDock->setFloating(true);
    if (GlobalContexte) {
        GlobalContexte->RestorePlacement(_pnDock, kToolWindowSection);
    }
    KeepToolWindowOnScreen();
    PrepareToolWindow();
}

int TFrmMandelBrot::ToolbarPanelWidth() const {
    return _pnToolbarScroll->width();
}
