// One script line, parsed, written back and run against a small view.
#include "dsmandel.h"
#include "dsscript.h"
#include "fuzz_common.h"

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
    static TDSMandel* view = [] {
        auto* v = new TDSMandel;
        v->SetBounds(0, 0, 16, 12);
        return v;
    }();
    const QString line = FuzzLatin1(data, size);

    TDSParsedLine parsed;
    try {
        parsed = ParseScriptLine(line);
    } catch (const EDSException&) {
        return 0;
    }
    if (parsed.Command < 0 || TooCostly(parsed)) {
        return 0;
    }
    // What a command's arguments write back reads as the same command.
    const QString written = FormatScriptLine(parsed.Command, parsed.Args, kStoreViewDigits);
    const TDSParsedLine again = ParseScriptLine(written);
    if (again.Command != parsed.Command || again.Args.size() != parsed.Args.size()) {
        __builtin_trap();
    }
    try {
        view->ExecuteScriptLine(line);
    } catch (const EDSException&) {
    }
    // Lines that start a picture leave the worker running; park it.
    view->Stop();
    return 0;
}
