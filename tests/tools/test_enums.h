#pragma once

#include <QObject>

// Enumerations shaped like the engine's, to check the name routines.
namespace ToolsTestEnums {
Q_NAMESPACE
enum TZoomMode { zmNormal, zmProgressive, zmToBorder };
Q_ENUM_NS(TZoomMode)
// Starts above zero and has a gap: the names follow the ordinals.
enum TSparse { spThree = 3, spFour = 4, spSix = 6 };
Q_ENUM_NS(TSparse)
} // namespace ToolsTestEnums
