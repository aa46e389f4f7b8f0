// Numbers as recordings write and read them: any text either fails or reads
// a value that writes and reads back to itself; any double written with 17
// digits reads back exactly.
#include "dsnumbers.h"
#include "fuzz_common.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 9) {
        double d = 0;
        std::memcpy(&d, data, sizeof d);
        const int precision = 1 + data[8] % 40;
        if (std::isfinite(d)) {
            const QString text = FormatGeneral(d, precision, QLatin1Char('.'));
            Extended back = 0;
            if (!TryParseScriptReal(text, QLatin1Char('.'), &back)) {
                // Only rounding up past the largest double may fail to read.
                if (std::fabs(d) < 1e308) {
                    __builtin_trap();
                }
            } else if (precision >= 17 && static_cast<double>(back) != d) {
                __builtin_trap();
            }
            const QString comma = FormatGeneral(d, precision, QLatin1Char(','));
            Extended viaComma = 0;
            if (TryParseScriptReal(comma, QLatin1Char(','), &viaComma) &&
                static_cast<double>(viaComma) != static_cast<double>(back)) {
                __builtin_trap();
            }
        }
    }
    const QString text = FuzzLatin1(data, size);
    Extended value = 0;
    if (TryParseScriptReal(text, QLatin1Char('.'), &value)) {
        const QString again = FormatGeneral(value, 17, QLatin1Char('.'));
        Extended back = 0;
        if (!TryParseScriptReal(again, QLatin1Char('.'), &back) ||
            static_cast<double>(back) != static_cast<double>(value)) {
            __builtin_trap();
        }
    }
    int32_t integer = 0;
    TryParseScriptInteger(text, &integer);
    return 0;
}
