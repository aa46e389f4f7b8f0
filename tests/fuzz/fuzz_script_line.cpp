// One script line, parsed, written back and run against a small view.
#include "dsmandel.h"
#include "dsscript.h"
#include "fuzz_common.h"
#include "fuzz_view.h"

namespace {

// Lines that would only make the view big or slow; the interpreter takes
// them (up to 8192 x 8192, any iteration limit) but a fuzzer cannot wait.
bool TooCostly(const TDSParsedLine& parsed) {
    if (parsed.Command == scScreen) {
        return ArgAsInteger(parsed.Args[0]) > 64 || ArgAsInteger(parsed.Args[1]) > 64;
    }
    if (parsed.Command == scMaxIter) {
        return ArgAsInteger(parsed.Args[0]) > 2000;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApplication<QGuiApplication>();
    const QString line = FuzzLatin1(data, size);

    TDSParsedLine parsed;
    bool parses = true;
    try {
        parsed = ParseScriptLine(line);
    } catch (const EDSException&) {
        parses = false;
    }
    if (parses) {
        if (parsed.Command < 0 || TooCostly(parsed)) {
            return 0;
        }
        // What a command's arguments write back reads as the same command.
        const QString written = FormatScriptLine(parsed.Command, parsed.Args, kStoreViewDigits);
        const TDSParsedLine again = ParseScriptLine(written);
        if (again.Command != parsed.Command || again.Args.size() != parsed.Args.size()) {
            __builtin_trap();
        }
    }

    TFuzzViewInput input(16, 12, 255);
    TDSMandel& view = input.View;
    bool ran = true;
    try {
        view.ExecuteScriptLine(line);
    } catch (const EDSException&) {
        ran = false;
    }
    // A line the parser refuses is refused by the interpreter too.
    if (!parses && ran) {
        __builtin_trap();
    }
    // A picture the line started ends at once, as if computed: what follows
    // the end of a picture runs too, and the workers are parked.
    if (view.Mode() == mbRendering) {
        input.View.EndPictureNow();
    }
    CheckStoredView(view);
    return 0;
}
