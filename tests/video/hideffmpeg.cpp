// Preloaded (LD_PRELOAD) into the children of the loading tests: FFmpeg's
// libraries look absent, as on a machine without them, while every other
// library loads as usual.
#include <dlfcn.h>

#include <cstring>
#include <string>

extern "C" void* dlopen(const char* file, int mode) {
    using TDlopen = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<TDlopen>(dlsym(RTLD_NEXT, "dlopen"));
    if (file) {
        const char* slash = std::strrchr(file, '/');
        const char* base = slash ? slash + 1 : file;
        for (const char* hidden :
             {"avutil", "avcodec", "avformat", "swscale", "swresample", "avfilter", "avdevice"})
            if (std::strstr(base, hidden)) {
                // A folder that does not exist: the loader fails in its own
                // words for a missing file, naming the library.
                const std::string missing = "/nonexistent/" + std::string(base);
                return next(missing.c_str(), mode);
            }
    }
    return next(file, mode);
}
