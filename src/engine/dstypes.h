#pragma once

#include <QObject>

#include <cstdint>
#include <limits>
#include <vector>

// 80-bit extended precision: the view rectangle and everything derived from
// it. Where the compiler has no such type the program says so (see
// kHasExtendedPrecision) instead of pretending.
using Extended = long double;
inline constexpr bool kHasExtendedPrecision = std::numeric_limits<Extended>::digits >= 64;

// Colour indices of one row or column.
using TDSLine = std::vector<uint8_t>;

namespace DS {
Q_NAMESPACE

enum TdsPalette {
    psDefault,
    psDeepBlue,
    psDeepBlue64,
    psBlue,
    psRed,
    psGreen,
    psBlack,
    psGrey,
    psGrey64,
    psChromatic64_Soft,
    psChromatic64_Sharp,
    psChromatic36_Soft,
    psChromatic36_Sharp,
    psChromatic16,
    psChromatic16_2
};
Q_ENUM_NS(TdsPalette)

enum TdsZoomFactor { zf_2, zf_3, zf_4, zf_8, zf_16, zf_32 };
Q_ENUM_NS(TdsZoomFactor)

enum TdsZoomMode { zmNormal, zmProgressive, zmToBorder };
Q_ENUM_NS(TdsZoomMode)

enum TdsZoomDirection { zdIn, zdOut };
Q_ENUM_NS(TdsZoomDirection)

enum TdsComputeMode { cmAuto, cmInteger, cmDouble, cmExtended };
Q_ENUM_NS(TdsComputeMode)

enum TDSMandelMode { mbIdle, mbRendering };
Q_ENUM_NS(TDSMandelMode)

enum TDSRefreshMode { rmTimer, rmIncremental };
Q_ENUM_NS(TDSRefreshMode)

enum TDSIncrementMode { imLine, imBitmap };
Q_ENUM_NS(TDSIncrementMode)

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
Q_ENUM_NS(TThreadPriority)

} // namespace DS

using namespace DS;

// The most workers a view runs at once.
constexpr int kMaxThreadCount = 64;
