#pragma once

// What the main window's source files share beyond its class: the
// toolbar's measures, the store section of its tool window, and the state
// of a minibrot search.

#include "dsview.h"
#include "minibrot.h"

#include <QString>

class QThread;

// The docked toolbar's designed width, and the splitter's beside it.
constexpr int kToolbarWidth = 110;
constexpr int kSplitterWidth = 3;
// Where the floating toolbar's tool window keeps its placement.
inline const QString kToolWindowSection = QStringLiteral("Settings\\CustomDockForm");

// Sets a flag for its lifetime and gives it back its value after.
struct TFlagGuard {
    bool& Flag;
    bool Saved;
    explicit TFlagGuard(bool& flag) : Flag(flag), Saved(flag) { Flag = true; }
    ~TFlagGuard() { Flag = Saved; }
};

// A search for the nearest minibrot: its thread writes Result and Found,
// which the window reads once the thread has ended.
struct TMinibrotRun {
    TKernelAbort Abort;
    TDSView From;
    TMinibrotSearch Result = TMinibrotSearch::Aborted;
    TMinibrot Found;
    QThread* Thread = nullptr;
};
